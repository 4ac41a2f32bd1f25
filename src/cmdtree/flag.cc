/*
 * Stores a command's flags as owned pointers in a vector sorted by name, and finds the secret part
 * of a flag's value. The typed adders fill a record and hand it to Add, which keeps the order that
 * the binary search in Find relies on. A name must therefore not change once its flag is in the
 * set.
 */
#include "cmdtree/flag.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace cmdtree {

std::string_view SecretPart(const Flag& flag, std::string_view value) {
  if (flag.secret) return value;
  if (flag.secret_part == nullptr) return value.substr(0, 0);
  const std::string_view part = flag.secret_part(value);
  // Only a view into the value names a place in it.
  const std::less_equal<const char*> before;
  // std::less_equal orders even pointers into unrelated memory, which a plain <= need not. For a
  // value of 10 bytes, a part at offset 3 of size 4 passes: 0 <= 3 and 7 <= 10.
  const bool inside = before(value.data(), part.data()) &&
                      before(part.data() + part.size(), value.data() + value.size());
  return inside ? part : value.substr(0, 0);
}

namespace {

bool NameBefore(const std::unique_ptr<Flag>& flag, std::string_view name) {
  return flag->name < name;
}

}  // namespace

Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  const auto at = std::lower_bound(flags_.begin(), flags_.end(), flag->name, NameBefore);
  // Replacing destroys the earlier flag, so references to it end here; inserting moves only the
  // owning pointers, and the other flags stay where they are.
  if (at != flags_.end() && (*at)->name == flag->name) {
    *at = std::move(flag);
    return **at;
  }
  return **flags_.insert(at, std::move(flag));
}

Flag& FlagSet::AddString(std::string_view name, char shorthand, std::string_view default_value,
                         std::string_view usage, std::string* target) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::string(name);
  flag->shorthand = shorthand;
  flag->type = FlagType::kString;
  flag->value = std::string(default_value);
  flag->default_value = std::string(default_value);
  flag->usage = std::string(usage);
  flag->target = target;
  // The variable holds the default even if parsing never sets the flag; `changed` stays false.
  if (target != nullptr) *target = flag->value;
  return Add(std::move(flag));
}

Flag& FlagSet::AddBool(std::string_view name, char shorthand, bool default_value,
                       std::string_view usage) {
  const char* const text = default_value ? "true" : "false";
  auto flag = std::make_unique<Flag>();
  flag->name = std::string(name);
  flag->shorthand = shorthand;
  flag->type = FlagType::kBool;
  flag->value = text;
  flag->default_value = text;
  // Having this value is what tells lookup and the parser that the flag doesn't take the next
  // word.
  flag->no_opt_default = "true";
  flag->usage = std::string(usage);
  return Add(std::move(flag));
}

Flag* FlagSet::Find(std::string_view name) {
  return const_cast<Flag*>(std::as_const(*this).Find(name));
}

const Flag* FlagSet::Find(std::string_view name) const {
  const auto at = std::lower_bound(flags_.begin(), flags_.end(), name, NameBefore);
  // The search lands on the first name not below the one sought: with all and user in the set,
  // config lands on user, hence the comparison.
  return at != flags_.end() && (*at)->name == name ? at->get() : nullptr;
}

Flag* FlagSet::FindShorthand(char shorthand) {
  // Flags without a shorthand store '\0' and would match it.
  if (shorthand == '\0') return nullptr;
  for (const std::unique_ptr<Flag>& flag : flags_) {
    if (flag->shorthand == shorthand) return flag.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::Sorted() {
  std::vector<Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const std::unique_ptr<Flag>& flag : flags_) sorted.push_back(flag.get());
  return sorted;
}

std::vector<const Flag*> FlagSet::Sorted() const {
  std::vector<const Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const std::unique_ptr<Flag>& flag : flags_) sorted.push_back(flag.get());
  return sorted;
}

}  // namespace cmdtree
