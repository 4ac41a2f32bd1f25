#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

struct CaseCase {
  std::string_view text, lower, upper;
};

TEST(AsciiCaseTest, FoldsAsciiLettersOnly) {
  constexpr CaseCase kCases[] = {
      {"", "", ""},
      {"Git_Clone_URL", "git_clone_url", "GIT_CLONE_URL"},
      {"@[`{09", "@[`{09", "@[`{09"},                    // the neighbours of the letter ranges stay
      {"\xC3\x84pfel", "\xC3\x84pfel", "\xC3\x84PFEL"},  // UTF-8 bytes pass unchanged
      {"\xE2\x84\xAA", "\xE2\x84\xAA", "\xE2\x84\xAA"},  // the Kelvin sign is no ASCII K
  };
  for (const CaseCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsciiLower(c.text), c.lower);
    EXPECT_EQ(AsciiUpper(c.text), c.upper);
    std::string in_place(c.text);
    AsciiLowerInPlace(in_place);
    EXPECT_EQ(in_place, c.lower);
  }
}

TEST(AsciiCaseTest, EqualsIgnoringAsciiCase) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Content-Type", "content-TYPE"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("Location", "Locations"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("a[", "A{"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\xA4", "\xC3\x84"));
}

struct TrimCase {
  std::string_view text, both, trailing;
};

TEST(TrimTest, RemovesAsciiWhiteSpaceOnly) {
  constexpr TrimCase kCases[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"a", "a", "a"},
      {" \ta b\r\n", "a b", " \ta b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space stays
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const TrimCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimSpace(c.text), c.both);
    EXPECT_EQ(TrimTrailingSpace(c.text), c.trailing);
  }
}

}  // namespace
}  // namespace base
