// One parser per file format, each returning the file's top value with every map key lower-cased
// (maps in lists included), or failing past `max_values` values (counted as for kMaxValues).
// ParseConfig (formats.h) picks among them.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "settings/value.h"

namespace settings::readers {

base::Result<Value> ParseYaml(std::string_view text, std::size_t max_values);
base::Result<Value> ParseJson(std::string_view text, std::size_t max_values);
base::Result<Value> ParseToml(std::string_view text, std::size_t max_values);
base::Result<Value> ParseHcl(std::string_view text, std::size_t max_values);
base::Result<Value> ParseProperties(std::string_view text, std::size_t max_values);
base::Result<Value> ParseDotenv(std::string_view text, std::size_t max_values);
base::Result<Value> ParseIni(std::string_view text, std::size_t max_values);

}  // namespace settings::readers
