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
    return value;
  }
  return base::Errorf("unsupported configuration format \"{}\"", format);
}

}  // namespace settings
