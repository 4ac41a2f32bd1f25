// One parser per file format, each returning the file's top value with every map key lower-cased
// (maps in lists included). ParseConfig (reader.h) picks among them.
#pragma once

#include <string_view>

#include "base/result.h"
#include "settings/value.h"

namespace settings::readers {

base::Result<Value> ParseYaml(std::string_view text);
base::Result<Value> ParseJson(std::string_view text);
base::Result<Value> ParseToml(std::string_view text);
base::Result<Value> ParseHcl(std::string_view text);
base::Result<Value> ParseProperties(std::string_view text);
base::Result<Value> ParseDotenv(std::string_view text);
base::Result<Value> ParseIni(std::string_view text);

}  // namespace settings::readers
