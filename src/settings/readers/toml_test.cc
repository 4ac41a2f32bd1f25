/*
 * Checks the TOML reader with one table of texts and the descriptions expected of their trees,
 * "error" standing for a refused text. The cases cover the conversion of each kind of value, texts
 * that have to fail, and where characters outside ASCII are accepted or refused.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// "User" sorts before "user" in byte order, so it is stored first and 'b' then replaces 'a',
// although 'b' is written first. 9223372036854775808 is one more than a signed 64-bit integer
// holds. In NonAsciiInAQuoteAfterAValueFails the quote comes inside a date, where it opens no
// string, so the scan still refuses the character after x.
constexpr ReaderCase kTomlCases[] = {
    {"ScalarKinds",
     "i = 42\nh = 0xff\nf = 8.10\ne = 1e21\nb = true\ns = \"x\\ty\"\nl = 'C:\\dir'\n"
     "inf = -inf\nnan = nan\n",
     R"({b: true, e: f:1000000000000000000000, f: f:8.1, h: i:255, i: i:42, inf: f:-Inf, )"
     R"(l: "C:\\dir", nan: f:NaN, s: )"
     "\"x\ty\"}"},
    {"DatesAndTimes",
     "odt = 1979-05-27T07:32:00Z\noff = 1979-05-27 00:32:00.999999-07:00\n"
     "ldt = 1979-05-27T07:32:00\nld = 1979-05-27\nlt = 07:32:00.5\n",
     "{ld: dt:1979-05-27, ldt: dt:1979-05-27T07:32:00, lt: dt:07:32:00.5, "
     "odt: dt:1979-05-27T07:32:00Z, off: dt:1979-05-27T00:32:00.999999-07:00}"},
    {"TablesAndArrays",
     "top = 1\n[Git]\nHost = \"h\"\nsub.Key = [1, [2], {A = 3}]\n[[srv]]\nn = 1\n[[srv]]\nn = 2\n",
     "{git: {host: \"h\", sub: {key: [i:1, [i:2], {a: i:3}]}}, srv: [{n: i:1}, {n: i:2}], "
     "top: i:1}"},
    {"MultiLineStrings", "a = \"\"\"\none\ntwo\"\"\"\nb = '''x'''\n", R"({a: "one\ntwo", b: "x"})"},
    {"KeysDifferingInCaseKeepTheLaterInByteOrder", "user = 'b'\nUser = 'a'\n", R"({user: "b"})"},
    {"EmptyFile", "", "{}"},
    {"DuplicateKeyFails", "a = 1\na = 2\n", "error"},
    {"YamlTextFails", "a: 1\n", "error"},
    {"UnterminatedStringFails", "a = \"x\n", "error"},
    {"IntegerOverflowFails", "a = 9223372036854775808\n", "error"},
    // toml++ must not test a non-ASCII character for being a blank (see the scan in toml.cc).
    {"NonAsciiInStringsKeysAndComments",
     "\xEF\xBB\xBF# \xC3\xA9\n\"\xCF\x8A\" = '\xD0\x96' # \xD0\x96\n"
     "m = \"\"\"\\\n  x \xCF\x8A\\u00e9\"\"\"\n[\"\xC3\xBC\"]\nk = \"\xC3\xBC\"\n",
     "{m: \"x \xCF\x8A\xC3\xA9\", \xC3\xBC: {k: \"\xC3\xBC\"}, \xCF\x8A: \"\xD0\x96\"}"},
    {"NonAsciiOutsideAStringFails", "a =\xCF\x8An\"a\"\n", "error"},
    {"NonAsciiAfterAValueFails", "a = true\xC3\xA9\n", "error"},
    {"NonAsciiInAQuoteAfterAValueFails", "a = 1979-05-27T+0:'x\xD0\x87'\n", "error"},
    {"NonAsciiEscapedFails", "a = \"\"\"\\\xC3\xA9\"\"\"\n", "error"},
    {"NonAsciiAfterALineEndingBackslashIsRefused", "a = \"\"\"\\\n  \xC3\xA9\"\"\"\n", "error"},
};

TEST(TomlReaderTest, Table) { ExpectReads("toml", kTomlCases); }

}  // namespace
}  // namespace settings
