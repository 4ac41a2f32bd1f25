/*
 * Feeds small HCL snippets to the reader and compares a one-line description of the resulting tree
 * with the expected text. In that notation ib: marks a whole number, f: a floating one, quotes
 * mark text, and the bare word error a failed parse. Map keys are listed sorted and lower-cased,
 * not in file order.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// 0755 is octal, 7*64 + 5*8 + 5 = 493, and 08 fails because 8 is no octal digit.
// 9223372036854775808 is 2^63, one past the signed 64-bit maximum, so it stays text. In the <<-EOT
// row the four spaces before the closing marker come off each line, leaving two before y.
constexpr ReaderCase kHclCases[] = {
    {"ScalarKinds",
     "i = 42\nn = -7\nh = 0x1F\no = 0755\nf = 8.10\ne = 1e3\nb = true\nc = false\ns = \"x\"\n",
     R"({b: true, c: false, e: f:1000, f: f:8.1, h: ib:31, i: ib:42, n: ib:-7, o: ib:493, s: "x"})"},
    {"WholeNumbersOutsideTheRangeStayText", "a = 9223372036854775808\nb = -9223372036854775809\n",
     R"({a: "9223372036854775808", b: "-9223372036854775809"})"},
    {"Comments", "# one\na = 1 // two\n/* three\n b = 2 */\nc = 3\n", "{a: ib:1, c: ib:3}"},
    {"StringEscapes", R"(a = "t\tn\nq\"b\\u\u00e9U\U0001F600x\x41o\101")",
     "{a: \"t\tn\\nq\\\"b\\\\u\u00e9U\U0001F600xAoA\"}"},
    {"InterpolationKeptAsWritten", R"(a = "${lookup(var.m, "k")}-\n")",
     R"({a: "${lookup(var.m, \"k\")}-\n"})"},
    {"Heredocs", "a = <<EOF\none\n  two\nEOF\nb = <<-EOT\n    x\n      y\n    EOT\nc = 1\n",
     R"({a: "one\n  two\n", b: "x\n  y\n", c: ib:1})"},
    {"ListsWithTrailingComma", "l = [1, \"a\", [true], {k = 1},]\ne = []\n",
     R"({e: [], l: [ib:1, "a", [true], {k: ib:1}]})"},
    {"ObjectsAndBlocks",
     "o = { a = 1, B = 2 }\nGit { Host = \"h\" }\nsrv \"web\" \"x\" { port = 80 }\n",
     "{git: {host: \"h\"}, o: {a: ib:1, b: ib:2}, srv: {web: {x: {port: ib:80}}}}"},
    {"RepeatedBlocksBecomeAList",
     "srv \"a\" { p = 1 }\nsrv \"b\" { p = 2 }\nsrv { p = 3 }\none { p = 4 }\n",
     "{one: {p: ib:4}, srv: [{a: {p: ib:1}}, {b: {p: ib:2}}, {p: ib:3}]}"},
    {"PlainKeyGivenTwiceKeepsTheLast", "a = 1\na = 2\nb { x = 1 }\nb = 3\n", "{a: ib:2, b: ib:3}"},
    {"QuotedKeysAndIdentifierCharacters", "\"my key\" = 1\nx-y.z_1 = 2\n",
     "{my key: ib:1, x-y.z_1: ib:2}"},
    {"EmptyFile", "", "{}"},
    {"UnterminatedStringFails", "a = \"x\n", "error"},
    {"UnterminatedCommentFails", "a = 1 /* no end\n", "error"},
    {"UnterminatedHeredocFails", "a = <<EOF\nx\n", "error"},
    {"MissingValueFails", "a =\n", "error"},
    {"BareWordValueFails", "a = yes\n", "error"},
    {"MissingCommaInListFails", "a = [1 2]\n", "error"},
    {"UnclosedBlockFails", "a {\n b = 1\n", "error"},
    {"BadOctalFails", "a = 08\n", "error"},
    {"UnknownEscapeFails", R"(a = "\q")", "error"},
    {"SurrogateEscapeFails", R"(a = "\ud800")", "error"},
};

TEST(HclReaderTest, Table) { ExpectReads("hcl", kHclCases); }

// Read as INI, this line would land under default, so the flat map shows that the HCL rules were
// applied.
TEST(HclReaderTest, TfvarsIsHcl) {
  EXPECT_EQ(DescribeParse("tfvars", "region = \"eu\"\n"), R"({region: "eu"})");
}

}  // namespace
}  // namespace settings
