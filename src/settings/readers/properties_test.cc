/*
 * Checks the properties reader with one table: each case pairs a file's text with the description
 * expected of the tree read from it, or "error" where the read must fail.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// The literals are C++ escapes first. In Continuations, b's line reaches the reader ending in two
// backslashes, an even count, so it stops there; c's line ends in one and takes in the empty line
// below it. In LaterKeyReplacesWhatStandsInTheWay, "a.b = 2" swaps the text at a for a map, and "c
// = 4" replaces the map made by "c.d = 3".
constexpr ReaderCase kPropertiesCases[] = {
    {"Separators", "a=1\nb = 2\nc:3\nd : 4\ne 5\nf\t=\t6\ng\n  h  =  x y  \n",
     R"({a: "1", b: "2", c: "3", d: "4", e: "5", f: "6", g: "", h: "x y  "})"},
    {"OnlyTheFirstSeparatorCounts", "a==b\nc=:d\ne :=f\ng = = h\n",
     R"({a: "=b", c: ":d", e: "=f", g: "= h"})"},
    {"CommentsOnlyAtALineStart", "# c\n  ! c\na = x # not a comment\nb = !\n",
     R"({a: "x # not a comment", b: "!"})"},
    {"Continuations", "a = one, \\\n    two, \\\n\tthree\nb = x\\\\\nc = y\\\n\nd = z\\",
     R"({a: "one, two, three", b: "x\\", c: "y", d: "z"})"},
    {"CommentEndingInBackslashDoesNotContinue", "# c \\\na = 1\n", R"({a: "1"})"},
    {"Escapes", "a = \\t\\n\\r\\f\\q\\=\\\\\nk\\ e\\:y = v\n\\#h = w\n",
     "{#h: \"w\", a: \"\t\\n\r\fq=\\\\\", k e:y: \"v\"}"},
    {"UnicodeEscapes", "a = \\u00e9\\u20AC\\uD83D\\uDE00\nb = \\uD83Dx\n",
     "{a: \"\u00e9\u20ac\U0001F600\", b: \"\uFFFDx\"}"},
    {"Utf8AndLineEnds", "a = \xc3\xa9\r\nb = 2\rc = 3\n", "{a: \"\u00e9\", b: \"2\", c: \"3\"}"},
    {"DottedKeysNest", "git.host = h\ngit.port = 1\nGit.User = u\nx.y.z = w\nX = 2\nx = 3\n",
     R"({git: {host: "h", port: "1", user: "u"}, x: "3"})"},
    {"LaterKeyReplacesWhatStandsInTheWay", "a = 1\na.b = 2\nc.d = 3\nc = 4\n",
     R"({a: {b: "2"}, c: "4"})"},
    {"LeadingByteOrderMarkIgnored",
     "\xef\xbb\xbf"
     "a = 1\n",
     R"({a: "1"})"},
    {"EmptyFile", "", "{}"},
    {"MalformedUnicodeEscapeFails", "a = \\u12G4\n", "error"},
    {"TruncatedUnicodeEscapeFails", "a = \\u12", "error"},
};

TEST(PropertiesReaderTest, Table) { ExpectReads("properties", kPropertiesCases); }

}  // namespace
}  // namespace settings
