// Flag records and FlagSet, the name-ordered set of flags declared on a command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmdtree {

enum class FlagType { kString, kBool };

struct Flag {
  std::string name;       // long form, used after "--"
  char shorthand = '\0';  // '\0': none
  FlagType type = FlagType::kString;
  std::string value;          // current value as text ("true"/"false" for bools)
  std::string default_value;  // "" for strings, "false" for bools
  // The value taken when the flag is given without one: "true" for bools, none for strings.
  std::optional<std::string> no_opt_default;
  std::string usage;
  bool changed = false;  // the command line gave the flag
  bool hidden = false;
  bool required = false;  // read by the required-flag check
  // Variable that also receives every value the parser sets (cfgFile for --config); may be null.
  std::string* target = nullptr;
  // For a flag whose value names a file: the extensions (without the dot) that completion offers
  // files with. Empty: completion offers no files for the value.
  std::vector<std::string> value_file_extensions;
  // Values that others must not see. `secret`: the whole value (a password, a token); dumps print
  // the mask text in its place. `secret_part`: for values that may hold a secret, the part of
  // `value` to hide (a view into it, empty when there is none), such as a URL's user information.
  // The parser blanks either in the argument memory that the process list shows.
  bool secret = false;
  std::string_view (*secret_part)(std::string_view value) = nullptr;
};

// The part of `value`, given to `flag`, that others must not see: all of it for a secret flag,
// what `secret_part` finds for one that has it, otherwise nothing. A view into `value`.
std::string_view SecretPart(const Flag& flag, std::string_view value);

// Flags keyed by name; visiting a set always goes through its flags in byte order of their names.
// Flags are never removed, so pointers to them stay valid for the life of the set (a flag added
// under the name of another replaces it).
class FlagSet {
 public:
  Flag& AddString(std::string_view name, char shorthand, std::string_view default_value,
                  std::string_view usage, std::string* target = nullptr);
  Flag& AddBool(std::string_view name, char shorthand, bool default_value, std::string_view usage);

  Flag* Find(std::string_view name);
  const Flag* Find(std::string_view name) const;
  Flag* FindShorthand(char shorthand);

  bool Empty() const { return flags_.empty(); }
  // In name order.
  std::vector<Flag*> Sorted();
  std::vector<const Flag*> Sorted() const;

 private:
  Flag& Add(std::unique_ptr<Flag> flag);

  // In name order: a lookup is a binary search, and adding a flag costs one allocation.
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace cmdtree
