// The configuration-file formats: their names, and text in, value tree out.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "settings/readers/parsers.h"
#include "settings/value.h"

namespace settings {

// A format name and the parser that reads files of that format.
struct Format {
  std::string_view name;
  base::Result<Value> (*parse)(std::string_view text, std::size_t max_values);
};

// The formats, in the order in which the search tries them as extensions.
inline constexpr std::array<Format, 12> kFormatTable = {{
    {"json", readers::ParseJson},
    {"toml", readers::ParseToml},
    {"yaml", readers::ParseYaml},
    {"yml", readers::ParseYaml},
    {"properties", readers::ParseProperties},
    {"props", readers::ParseProperties},
    {"prop", readers::ParseProperties},
    {"hcl", readers::ParseHcl},
    {"tfvars", readers::ParseHcl},
    {"dotenv", readers::ParseDotenv},
    {"env", readers::ParseDotenv},
    {"ini", readers::ParseIni},
}};

// The names of kFormatTable, in its order.
inline constexpr std::array<std::string_view, kFormatTable.size()> kFormats = [] {
  std::array<std::string_view, kFormatTable.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kFormatTable[i].name;
  return names;
}();

// True for exactly the names of kFormats (letter case included).
bool IsSupportedFormat(std::string_view format);

// Parses `text` as the named format into a map whose keys are lower-cased at every level (maps in
// lists included); of two keys of one map that differ only in letter case the later in the file
// survives (in TOML the later in byte order). Fails for an unsupported format name, a syntax error,
// a top level that is not a map, nesting deeper than kMaxDepth (each "." of a map key counted as a
// level, as in all settings), or more than `max_values` values.
// Never throws and never prints.
base::Result<Value> ParseConfig(std::string_view format, std::string_view text,
                                std::size_t max_values = kMaxValues);

}  // namespace settings
