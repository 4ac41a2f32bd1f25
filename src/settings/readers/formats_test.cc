#include "settings/readers/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

TEST(ParseConfigTest, OnlyTheTwelveNamesInTheirExactCase) {
  // The order is the one in which the search tries them as extensions.
  const std::vector<std::string_view> names = {"json",       "toml",   "yaml", "yml",
                                               "properties", "props",  "prop", "hcl",
                                               "tfvars",     "dotenv", "env",  "ini"};
  EXPECT_EQ(std::vector<std::string_view>(kFormats.begin(), kFormats.end()), names);
  for (std::string_view format : names) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(IsSupportedFormat(format));
  }
  for (std::string_view format : {"YAML", "Json", "", "txt", "cli", ".yaml", "yaml "}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(IsSupportedFormat(format));
    EXPECT_EQ(DescribeParse(format, "a: 1\n"), "error");
  }
}

TEST(ParseConfigTest, KeysInListsAreLowerCasedInEveryFormat) {
  EXPECT_EQ(DescribeParse("yaml", "L: [{K: [{J: 1}]}]"), "{l: [{k: [{j: ib:1}]}]}");
  EXPECT_EQ(DescribeParse("json", R"({"L": [{"K": [{"J": 1}]}]})"), "{l: [{k: [{j: f:1}]}]}");
  EXPECT_EQ(DescribeParse("toml", "L = [{K = [{J = 1}]}]"), "{l: [{k: [{j: i:1}]}]}");
  EXPECT_EQ(DescribeParse("hcl", "L = [{K = [{J = 1}]}]"), "{l: [{k: [{j: ib:1}]}]}");
}

// prefix, `open` repeated, middle, `close` as often, suffix.
struct DeepCase {
  std::string_view name, format, prefix, open, middle, close, suffix;
};

constexpr DeepCase kDeepCases[] = {
    {"YamlFlow", "yaml", "a: ", "[", "", "]", "\n"},
    {"YamlBlock", "yaml", "", "- ", "x", "", "\n"},
    {"Json", "json", "{\"a\":", "[", "", "]", "}"},
    {"TomlArrays", "toml", "a = ", "[", "", "]", "\n"},
    {"TomlInlineTables", "toml", "a = ", "{b = ", "1", "}", "\n"},
    {"TomlDottedKey", "toml", "", "a.", "b = 1", "", "\n"},
    {"TomlHeader", "toml", "[", "a.", "b]", "", "\nc = 1\n"},
    {"TomlDottedKeyInInlineTable", "toml", "x = {", "a.", "b = 1", "", "}\n"},
    {"HclLists", "hcl", "a = ", "[", "", "]", "\n"},
    {"HclObjects", "hcl", "a = ", "{b = ", "1", "}", "\n"},
    {"HclBlocks", "hcl", "", "a {", "", "}", "\n"},
    {"HclLabels", "hcl", "a ", "\"l\" ", "{}", "", "\n"},
    {"PropertiesKey", "properties", "", "a.", "b = 1", "", "\n"},
};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string DeepText(const DeepCase& c, int levels) {
  return std::string(c.prefix) + Repeat(c.open, levels) + std::string(c.middle) +
         Repeat(c.close, levels) + std::string(c.suffix);
}

TEST(ParseConfigTest, DeepNestingFailsWithoutCrashing) {
  for (const DeepCase& c : kDeepCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeParse(c.format, DeepText(c, 100000)), "error");
  }
}

TEST(ParseConfigTest, NestingUpToTheLimitIsRead) {
  // The top-level map is the first level; a list inside it the second.
  for (const DeepCase& c : {kDeepCases[2], kDeepCases[8], kDeepCases[9]}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ParseConfig(c.format, DeepText(c, kMaxDepth - 1)).ok());
    EXPECT_FALSE(ParseConfig(c.format, DeepText(c, kMaxDepth)).ok());
  }
  EXPECT_TRUE(ParseConfig("properties", Repeat("a.", kMaxDepth - 1) + "b = 1").ok());
  EXPECT_FALSE(ParseConfig("properties", Repeat("a.", kMaxDepth) + "b = 1").ok());
  EXPECT_TRUE(ParseConfig("toml", Repeat("a.", 400) + "b = 1").ok());
  // Formats that keep a dotted key whole are held to the depth that all settings gives it, its
  // dots and the nesting around it added up.
  const auto json = [](int dots, std::string_view value) {
    return "{\"" + Repeat("a.", dots) + "b\": " + std::string(value) + "}";
  };
  EXPECT_TRUE(ParseConfig("json", json(kMaxDepth - 1, "1")).ok());
  EXPECT_FALSE(ParseConfig("json", json(kMaxDepth, "1")).ok());
  EXPECT_TRUE(ParseConfig("json", json(kMaxDepth - 2, R"({"c": 1})")).ok());
  EXPECT_FALSE(ParseConfig("json", json(kMaxDepth - 2, R"({"c": {}})")).ok());
  EXPECT_FALSE(ParseConfig("json", json(kMaxDepth - 2, R"({"c.d": 1})")).ok());
  EXPECT_FALSE(ParseConfig("json", json(kMaxDepth - 2, R"([{}])")).ok());
  EXPECT_FALSE(ParseConfig("yaml", "x:\n  " + Repeat("a.", kMaxDepth - 1) + "b: 1\n").ok());
}

// A file of `count` small values: head, the items joined by separator, tail.
struct DenseCase {
  std::string_view name, format, head, separator, tail;
  std::string (*item)(size_t index);
};

std::string Zero(size_t) { return "0"; }
std::string KeyLine(size_t i) { return "k" + std::to_string(i) + "="; }
std::string DottedJsonKey(size_t i) {
  return "\"" + std::to_string(i) + Repeat(".a", 99) + "\": 1";
}

constexpr DenseCase kDenseCases[] = {
    {"Yaml", "yaml", "a: [", ",", "]\n", Zero},
    {"Json", "json", "{\"a\": [", ",", "]}", Zero},
    {"Toml", "toml", "a = [", ",", "]\n", Zero},
    {"Hcl", "hcl", "a = [", ",", "]\n", Zero},
    {"Properties", "properties", "", "\n", "\n", KeyLine},
    {"Dotenv", "dotenv", "", "\n", "\n", KeyLine},
    {"Ini", "ini", "", "\n", "\n", KeyLine},
};

std::string DenseText(const DenseCase& c, size_t count) {
  std::string out(c.head);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += c.separator;
    out += c.item(i);
  }
  out += c.tail;
  return out;
}

TEST(ParseConfigTest, FilesOfTooManyValuesFail) {
  // Read in full, such files would take hundreds of megabytes per megabyte of text: the limit is
  // proven on a small one here, and at its release size below.
  constexpr size_t kLimit = 990;
  for (const DenseCase& c : kDenseCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ParseConfig(c.format, DenseText(c, kLimit / 2), kLimit).ok());
    EXPECT_FALSE(ParseConfig(c.format, DenseText(c, kLimit + 1), kLimit).ok());
  }
  // Each "." of a key becomes a map of its own in all settings, so it counts as a value.
  const DenseCase dotted = {"JsonDottedKeys", "json", "{", ",", "}", DottedJsonKey};
  EXPECT_TRUE(ParseConfig("json", DenseText(dotted, kLimit / 99 - 1), kLimit).ok());
  EXPECT_FALSE(ParseConfig("json", DenseText(dotted, kLimit / 99 + 1), kLimit).ok());
}

TEST(ParseConfigTest, ValuesUpToTheLimitAreRead) {
  // The top-level map and the list count too.
  const DenseCase& json = kDenseCases[1];
  EXPECT_TRUE(ParseConfig("json", DenseText(json, 98), 100).ok());
  EXPECT_FALSE(ParseConfig("json", DenseText(json, 99), 100).ok());
  // The release limit, once at its real size.
  EXPECT_TRUE(ParseConfig("json", DenseText(json, kMaxValues - 2)).ok());
  EXPECT_FALSE(ParseConfig("json", DenseText(json, kMaxValues - 1)).ok());
}

TEST(ParseConfigTest, TomlDepthScanFollowsStringsAndComments) {
  // Brackets, dots and quotes inside strings and comments must not confuse the nesting scan.
  const std::string text =
      "a = \"[[[{{{.\\\"\"\n"
      "# ''' [[[\n"
      "b = '''x.y\n[[[z'''\n"
      "c = \"\"\"q\"\"\"\"\"\n"
      "[t . 'u.v'] # [[[\n"
      "d = [ # ]\n  1, 2,\n]\n"
      "e = 1979-05-27 07:32:00Z\n";
  EXPECT_EQ(DescribeParse("toml", text),
            "{a: \"[[[{{{.\\\"\", b: \"x.y\\n[[[z\", c: \"q\\\"\\\"\", "
            "t: {u.v: {d: [i:1, i:2], e: dt:1979-05-27T07:32:00Z}}}");
}

}  // namespace
}  // namespace settings
