/*
 * Tests the choice of parser by name and what the parsers have to agree on. One group checks the
 * names taken and the lower-casing of keys inside lists. Another builds nested text from
 * kDeepCases through DeepText, first far past the nesting limit and then on either side of it. The
 * last gives the TOML scan text that could mislead it.
 */
#include "settings/readers/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

TEST(ParseConfigTest, OnlyTheTwelveNamesInTheirExactCase) {
  for (std::string_view format : kFormats) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(IsSupportedFormat(format));
  }
  for (std::string_view format : {"YAML", "Json", "", "txt", "cli", ".yaml", "yaml "}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(IsSupportedFormat(format));
    // "a: 1" is a good YAML map, so for "YAML" or "yaml " the error can only come from the name.
    EXPECT_EQ(DescribeParse(format, "a: 1\n"), "error");
  }
}

// The number's mark differs by format: a YAML whole number is made with reads_as_bool set and
// shows as ib:, a TOML one as i:, a JSON one as f:.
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

// TomlHeader with two levels gives "[a.a.b]" and then "c = 1" on the next line; forms with an
// empty `close` nest by their openings alone.
std::string DeepText(const DeepCase& c, int levels) {
  return std::string(c.prefix) + Repeat(c.open, levels) + std::string(c.middle) +
         Repeat(c.close, levels) + std::string(c.suffix);
}

// Recursion without a limit could overflow the stack at this depth and end the whole test program,
// not just one case.
TEST(ParseConfigTest, DeepNestingFailsWithoutCrashing) {
  for (const DeepCase& c : kDeepCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeParse(c.format, DeepText(c, 100000)), "error");
  }
}

// The indices pick Json, HclLists and HclObjects, so reordering kDeepCases changes what is tested
// here.
TEST(ParseConfigTest, NestingUpToTheLimitIsRead) {
  // The top-level map is the first level; a list inside it the second.
  for (const DeepCase& c : {kDeepCases[2], kDeepCases[8], kDeepCases[9]}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ParseConfig(c.format, DeepText(c, kMaxDepth - 1)).ok());
    EXPECT_FALSE(ParseConfig(c.format, DeepText(c, kMaxDepth)).ok());
  }
  // Put starts at depth 1 and adds one for each dot, so kMaxDepth - 1 dots land on the limit and
  // one more passes it.
  EXPECT_TRUE(ParseConfig("properties", Repeat("a.", kMaxDepth - 1) + "b = 1").ok());
  EXPECT_FALSE(ParseConfig("properties", Repeat("a.", kMaxDepth) + "b = 1").ok());
  // Convert gives the top table depth 1 and the number depth 402, so this passes only while
  // kMaxDepth is at least 402.
  EXPECT_TRUE(ParseConfig("toml", Repeat("a.", 400) + "b = 1").ok());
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
  // Of the five quotes ending c, two belong to its text. The quoted 'u.v' stays one key, and the
  // bracket in the comment after "d = [" does not close the list.
  EXPECT_EQ(DescribeParse("toml", text),
            "{a: \"[[[{{{.\\\"\", b: \"x.y\\n[[[z\", c: \"q\\\"\\\"\", "
            "t: {u.v: {d: [i:1, i:2], e: dt:1979-05-27T07:32:00Z}}}");
}

}  // namespace
}  // namespace settings
