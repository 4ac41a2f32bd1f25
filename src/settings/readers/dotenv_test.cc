/*
 * Runs a table of dotenv texts through ParseConfig and compares the described trees, in which
 * names appear lower-cased and in sorted order.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// In "Comments", the closing quote of D="a" b is followed by more text, so the value is taken as
// unquoted and keeps its quotes. In "Assignments", export=1 has no blank after export, so export
// is itself the name.
constexpr ReaderCase kDotenvCases[] = {
    {"Assignments", "USER=bob\nexport HOST=h\n  Spaced = x y  \nEMPTY=\nCOLON: v\nexport=1\n",
     R"({colon: "v", empty: "", export: "1", host: "h", spaced: "x y", user: "bob"})"},
    {"Quotes", "S=' a b '\nD=\"x\\ny\\r\"\nB=`q`\nSN='x\\ny'\nBN=`x\\ny`\n",
     "{b: \"q\", bn: \"x\\\\ny\", d: \"x\\ny\r\", s: \" a b \", sn: \"x\\\\ny\"}"},
    {"QuotedValuesSpanLines", "M=\"one\ntwo\"\nN=after\nL='a\n\nb'\n",
     R"({l: "a\n\nb", m: "one\ntwo", n: "after"})"},
    {"Comments", "# c\nA=x # c\nB=x#y\nC='#kept' # c\nD=\"a\" b\nE= # only\n",
     R"({a: "x", b: "x", c: "#kept", d: "\"a\" b", e: ""})"},
    {"EscapedQuotesStayAsWritten", "A='it\\'s'\nB=\"say \\\"hi\\\"\"\n",
     R"({a: "it\\'s", b: "say \\\"hi\\\""})"},
    {"UnclosedQuoteIsPlainText", "A='abc\nB=1\n", R"({a: "'abc", b: "1"})"},
    {"NoExpansion", "A=1\nB=${A}\nC=$A\n", R"({a: "1", b: "${A}", c: "$A"})"},
    {"LinesOfOtherFormsIgnored", "not a line\n=x\nA B=1\nexport C\nGOOD=1\n", R"({good: "1"})"},
    {"LaterNameWins", "A=1\na=2\nA=3\n", R"({a: "3"})"},
    {"CrLfLineEnds", "A=1\r\nB=\"x\r\ny\"\r\n", R"({a: "1", b: "x\ny"})"},
    {"NamesWithDotsAndDashesStayFlat", "A.B=1\nC-D=2\n", R"({a.b: "1", c-d: "2"})"},
    {"EmptyFile", "", "{}"},
};

// Both format names map to the same parser, so one table serves for both.
TEST(DotenvReaderTest, Table) {
  ExpectReads("dotenv", kDotenvCases);
  ExpectReads("env", kDotenvCases);
}

}  // namespace
}  // namespace settings
