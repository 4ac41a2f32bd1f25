#include "settings/readers/formats.h"

#include <algorithm>
#include <utility>

namespace settings {
namespace {

// The values of the tree, each "." of a map key counted as the map that all settings makes of it.
// Stops counting past `limit`.
size_t CountValues(const Value& value, size_t limit, size_t count = 0) {
  ++count;
  for (const Value& item : value.list) {
    if (count > limit) return count;
    count = CountValues(item, limit, count);
  }
  for (const auto& [key, item] : value.map) {
    if (count > limit) return count;
    count += static_cast<size_t>(std::count(key.begin(), key.end(), '.'));
    count = CountValues(item, limit, count);
  }
  return count;
}

bool IsContainer(const Value& value) { return value.IsMap() || value.kind == ValueKind::kList; }

// Whether the list or map `value` at `level` (the top-level map is level 1) nests deeper than
// kMaxDepth once each "." of a map key counts as the map that all settings makes of it. Readers
// refuse trees deeper than that without dots, so the walk stays within the limit.
bool NestsTooDeeply(const Value& value, size_t level) {
  constexpr size_t kLimit = kMaxDepth;
  for (const Value& item : value.list) {
    if (IsContainer(item) && (level + 1 > kLimit || NestsTooDeeply(item, level + 1))) return true;
  }
  for (const auto& [key, item] : value.map) {
    // The innermost map that the key's parts make.
    const size_t inner = level + static_cast<size_t>(std::count(key.begin(), key.end(), '.'));
    if (inner > kLimit) return true;
    if (IsContainer(item) && (inner + 1 > kLimit || NestsTooDeeply(item, inner + 1))) return true;
  }
  return false;
}

}  // namespace

bool IsSupportedFormat(std::string_view format) {
  return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end();
}

base::Result<Value> ParseConfig(std::string_view format, std::string_view text,
                                std::size_t max_values) {
  for (const Format& f : kFormatTable) {
    if (f.name != format) continue;
    base::Result<Value> parsed = f.parse(text, max_values);
    if (!parsed.ok()) return parsed.error();
    Value value = std::move(parsed).value();
    if (!value.IsMap()) return base::Errorf("{}: the top level is not a map", format);
    if (CountValues(value, max_values) > max_values) {
      return base::Errorf("{}: too many values", format);
    }
    if (NestsTooDeeply(value, 1)) return base::Errorf("{}: nested too deeply", format);
    return value;
  }
  return base::Errorf("unsupported configuration format \"{}\"", format);
}

}  // namespace settings
