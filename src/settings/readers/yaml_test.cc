/*
 * Feeds YAML texts to the configuration reader and compares what comes out with a short written
 * form of the value tree, or with "error" where the text must be refused. One table covers scalar
 * kinds, key folding, aliases, merge keys and broken input. The remaining tests build their texts
 * in code, because they are about how much a small file may grow when its aliases are copied out.
 * That growth is held by a budget of values, which the last test sets itself so that its cases can
 * sit close to the limit.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// Each row holds a test name, the YAML text and the expected description, where maps appear in key
// order, not file order. Numbers that do not fit stay text: 9223372036854775808 is one past the
// signed 64-bit range, and 1e400 is beyond a double. In MergeKeys a map's own entry beats a merged
// one (y: 3), the earlier map of a merge list wins (x is 1 from *b, not 9 from *m), and a quoted
// '<<' is an ordinary key.
constexpr ReaderCase kYamlCases[] = {
    {"Booleans", "a: true\nb: True\nc: TRUE\nd: false\ne: False\nf: FALSE\n",
     "{a: true, b: true, c: true, d: false, e: false, f: false}"},
    {"OtherWordsAreText", "a: yes\nb: no\nc: on\nd: off\ne: tRUE\nf: y\n",
     R"({a: "yes", b: "no", c: "on", d: "off", e: "tRUE", f: "y"})"},
    {"WholeNumbers", "a: 42\nb: -7\nc: +3\nd: 0x1F\ne: 0o17\nf: 0b101\ng: 007\nh: 0\n",
     "{a: ib:42, b: ib:-7, c: ib:3, d: ib:31, e: ib:15, f: ib:5, g: ib:7, h: ib:0}"},
    {"WholeNumbersAtTheRangeEnds",
     "a: 9223372036854775807\nb: -9223372036854775808\nc: 9223372036854775808\n"
     "d: 0xFFFFFFFFFFFFFFFFF\ne: -9223372036854775809\n",
     R"({a: ib:9223372036854775807, b: ib:-9223372036854775808, c: "9223372036854775808", )"
     R"(d: "0xFFFFFFFFFFFFFFFFF", e: "-9223372036854775809"})"},
    {"FloatingNumbers", "a: 8.0\nb: 8.10\nc: 1e3\nd: .5\ne: -1.5E-3\nf: 1.\ng: +2.5\nh: 1e400\n",
     R"({a: f:8, b: f:8.1, c: f:1000, d: f:0.5, e: f:-0.0015, f: f:1, g: f:2.5, h: "1e400"})"},
    {"InfinityAndNotANumber", "a: .inf\nb: -.Inf\nc: +.INF\nd: .nan\ne: .NaN\nf: .NAN\ng: .Nan\n",
     R"({a: f:+Inf, b: f:-Inf, c: f:+Inf, d: f:NaN, e: f:NaN, f: f:NaN, g: ".Nan"})"},
    {"TextThatLooksLikeOtherKinds",
     "a: 1.2.0\nb: 2024-01-02\nc: 0x\nd: 1_000\ne: 0xG\nf: 12:30\ng: '-'\n",
     R"({a: "1.2.0", b: "2024-01-02", c: "0x", d: "1_000", e: "0xG", f: "12:30", g: "-"})"},
    {"QuotedAndTaggedScalarsAreText",
     "a: '8.0'\nb: \"true\"\nc: !!str 5\nd: \"\"\ne: ''\nf: !!int 5\ng: 'it''s'\n",
     R"({a: "8.0", b: "true", c: "5", d: "", e: "", f: ib:5, g: "it's"})"},
    {"Nulls", "a: ~\nb: null\nc:\nd: NULL\ne: Null\n",
     "{a: null, b: null, c: null, d: null, e: null}"},
    {"BlockAndFlowCollections", "git:\n  host: h\n  ports: [1, 2]\nlist:\n  - {Name: x}\n  - - y\n",
     R"({git: {host: "h", ports: [ib:1, ib:2]}, list: [{name: "x"}, ["y"]]})"},
    {"KeysLowerCasedAtEveryLevel", "User: a\nGit:\n  HOST: b\n  List: [{MiXed: c}]\n",
     R"({git: {host: "b", list: [{mixed: "c"}]}, user: "a"})"},
    {"KeysDifferingInCaseKeepTheLater", "User: a\nuser: b\nUSER: c\n", R"({user: "c"})"},
    {"KeysAreTheirWrittenText", "1: a\n1.0: b\ntrue: c\n'x y': d\n",
     R"({1: "a", 1.0: "b", true: "c", x y: "d"})"},
    {"LaterDuplicateKeyWins", "a: 1\na: 2\n", "{a: ib:2}"},
    {"LiteralAndFoldedBlocks", "a: |\n  one\n  two\nb: >\n  one\n  two\n",
     R"({a: "one\ntwo\n", b: "one two\n"})"},
    {"AnchorsAndAliases", "base: &b {x: 1}\nuse: *b\nlist: [&v 3, *v]\n&k key: v\n*k : w\n",
     "{base: {x: ib:1}, key: \"w\", list: [ib:3, ib:3], use: {x: ib:1}}"},
    {"MergeKeys",
     "base: &b {x: 1, y: 2}\nmore: &m {z: 5, x: 9}\n"
     "one:\n  <<: *b\n  y: 3\nmany:\n  <<: [*b, *m]\nquoted:\n  '<<': *b\n",
     "{base: {x: ib:1, y: ib:2}, many: {x: ib:1, y: ib:2, z: ib:5}, more: {x: ib:9, z: ib:5}, "
     "one: {x: ib:1, y: ib:3}, quoted: {<<: {x: ib:1, y: ib:2}}}"},
    {"OnlyTheFirstDocument", "a: 1\n---\nb: 2\n", "{a: ib:1}"},
    {"EmptyFile", "", "{}"},
    {"OnlyComments", "# nothing here\n", "{}"},
    {"NullDocument", "~\n", "{}"},
    {"TopLevelListFails", "- a\n- b\n", "error"},
    {"TopLevelScalarFails", "hello\n", "error"},
    {"UnclosedFlowListFails", "a: [1, 2\n", "error"},
    {"BadIndentationFails", "a:\n  b: 1\n c: 2\n", "error"},
    {"UnknownAliasFails", "a: *nope\n", "error"},
    {"ListAsKeyFails", "? [a]\n: 1\n", "error"},
    {"TabIndentationFails", "a:\n\tb: 1\n", "error"},
};

TEST(YamlReaderTest, Table) { ExpectReads("yaml", kYamlCases); }

// The whole text is under 600 bytes, so its length gives no hint of its expanded size; the refusal
// has to come from counting what the aliases stand for.
TEST(YamlReaderTest, ExponentialAliasesFail) {
  // Each level holds ten aliases of the one before: a billion leaves if copied out.
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  // An alias may only name an anchor that came earlier, so the levels are written from the
  // smallest up, each pointing at the one before.
  for (int level = 1; level < 10; ++level) {
    text += fmt::format("l{0}: &l{0} [*l{1}", level, level - 1);
    // Starts at 1 because the opening of the list already wrote the first alias; nine more make
    // ten.
    for (int k = 1; k < 10; ++k) text += fmt::format(", *l{}", level - 1);
    text += "]\n";
  }
  EXPECT_EQ(DescribeParse("yaml", text), "error");
}

// A file of one anchored value and `aliases` keys aliasing it, read within a budget of 1000
// values. A copied text costs one value more for each 64 of its bytes.
struct AliasCase {
  std::string_view name;
  std::string_view anchored;  // "T" stands for a text of 6400 bytes (100 values' worth)
  // Written as the keys k0, k1 and so on, next to the key that holds the anchored value.
  int aliases;
  // True when the text must parse within the budget.
  bool read;
};

// The cases sit just either side of 1000. The anchored text counts along with its copies: eight
// aliases of T make 9 x 100 = 900, while nine make 1000 and leave no room for the keys. With two
// texts in a map, three aliases make 4 x 200 = 800 and four make 1000. The short text fits, as 491
// keys and 491 values are 982.
constexpr AliasCase kAliasCases[] = {
    {"ShortTextManyTimes", "x", 490, true},
    {"LongTextAFewTimes", "T", 8, true},
    {"LongTextOnceTooOften", "T", 9, false},
    {"LongTextInAListOnceTooOften", "[T]", 9, false},
    {"LongKeyOnceTooOften", "{T: 1}", 9, false},
    {"LongTextsInAMapAFewTimes", "{a: T, b: T}", 3, true},
    {"LongTextsInAMapOnceTooOften", "{a: T, b: T}", 4, false},
};

TEST(YamlReaderTest, AliasesOfLongTextsCountTheirBytes) {
  const std::string long_text(6400, 'y');
  for (const AliasCase& c : kAliasCases) {
    SCOPED_TRACE(c.name);
    std::string anchored(c.anchored);
    // The search resumes at the same position after a replacement. This ends only because the
    // inserted text is all 'y'; a 'T' in it would be found and replaced again without end.
    for (size_t at = anchored.find('T'); at != std::string::npos; at = anchored.find('T', at)) {
      anchored.replace(at, 1, long_text);
    }
    std::string text = "a: &a " + anchored + "\n";
    // The numbered keys keep the entries distinct, so no alias is lost as a duplicate.
    for (int i = 0; i < c.aliases; ++i) text += fmt::format("k{}: *a\n", i);
    EXPECT_EQ(ParseConfig("yaml", text, 1000).ok(), c.read);
  }
}

}  // namespace
}  // namespace settings
