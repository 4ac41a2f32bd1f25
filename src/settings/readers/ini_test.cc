/*
 * Checks the INI reader with a table of inputs and described trees, then with one line far longer
 * than the table's.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// A continuation line arrives as another entry for the same key, so a gathers 1, 2 and 3 joined by
// line breaks.
constexpr ReaderCase kIniCases[] = {
    {"KeysUnderTheirSections",
     "user=bob\n[Git]\nHost = h\nport: 1\n[other]\nk = v ; comment\nempty =\n",
     R"({default: {user: "bob"}, git: {host: "h", port: "1"}, other: {empty: "", k: "v"}})"},
    {"RepeatedAndContinuedKeysAddLines", "[s]\na = 1\n  2\na = 3\n", R"({s: {a: "1\n2\n3"}})"},
    {"Comments", "# c\n; c\n[s]\nk=v#not a comment\n", R"({s: {k: "v#not a comment"}})"},
    {"CrLfLineEnds", "[s]\r\nk = v\r\n", R"({s: {k: "v"}})"},
    {"EmptyFile", "", "{}"},
    {"UnclosedSectionFails", "[s\nk=v\n", "error"},
    {"LineWithoutSeparatorFails", "[s]\njust words\n", "error"},
};

TEST(IniReaderTest, Table) { ExpectReads("ini", kIniCases); }

TEST(IniReaderTest, LongLinesKeepTheirWholeValue) {
  const std::string value(100000, 'x');
  const base::Result<Value> parsed = ParseConfig("ini", "[s]\nk = " + value + "\nj = 2\n");
  // Stops here on failure, since the lines below read the parsed value.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().map.at("s").map.at("k").text, value);
  // The key after the long line shows that reading resumed at the right place.
  EXPECT_EQ(parsed.value().map.at("s").map.at("j").text, "2");
}

}  // namespace
}  // namespace settings
