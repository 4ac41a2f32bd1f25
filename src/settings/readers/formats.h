// The configuration-file formats: their names, and text in, value tree out.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "settings/value.h"

namespace settings {

// The format names, in the order in which the search tries them as extensions.
inline constexpr std::array<std::string_view, 12> kFormats = {
    "json", "toml", "yaml",   "yml",    "properties", "props",
    "prop", "hcl",  "tfvars", "dotenv", "env",        "ini"};

// True for exactly the names of kFormats (letter case included).
bool IsSupportedFormat(std::string_view format);

// Parses `text` as the named format into a map whose keys are lower-cased at every level (maps in
// lists included); of two keys of one map that differ only in letter case the later in the file
// survives (in TOML the later in byte order). Fails for an unsupported format name, a syntax error,
// a top level that is not a map, nesting deeper than kMaxDepth, or more than `max_values` values.
// Never throws and never prints.
base::Result<Value> ParseConfig(std::string_view format, std::string_view text,
                                std::size_t max_values = kMaxValues);

}  // namespace settings
