/*
 * Turns configuration text into a value tree, choosing the parser by format name. ParseConfig
 * searches kParsers and hands back a tree only if its top level is a map. IsSupportedFormat
 * answers from kFormats instead, so a new format has to be entered in both lists.
 */
#include "settings/readers/reader.h"

#include <algorithm>
#include <utility>

#include "settings/config_file.h"
#include "settings/readers/formats.h"

namespace settings {
namespace {

using Parser = base::Result<Value> (*)(std::string_view);

struct FormatParser {
  std::string_view format;
  Parser parse;
};

constexpr FormatParser kParsers[] = {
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
};

}  // namespace

// The match is exact: "YAML" and ".yaml" are both refused.
bool IsSupportedFormat(std::string_view format) {
  return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end();
}

base::Result<Value> ParseConfig(std::string_view format, std::string_view text) {
  for (const FormatParser& p : kParsers) {
    if (p.format != format) continue;
    base::Result<Value> parsed = p.parse(text);
    if (!parsed.ok()) return parsed.error();
    Value value = std::move(parsed).value();
    // A YAML text of "- x" parses well but yields a list, which has no keys to look up, so it
    // fails here.
    if (!value.IsMap()) return base::Errorf("{}: the top level is not a map", format);
    LowerCaseKeys(value);
    return value;
  }
  return base::Errorf("unsupported configuration format \"{}\"", format);
}

}  // namespace settings
