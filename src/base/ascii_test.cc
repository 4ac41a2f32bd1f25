#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

// Every byte against the classes spelled out by hand: the neighbours of each range, and every byte
// outside ASCII (which a locale could count as a letter) in none.
TEST(AsciiClassTest, EveryByte) {
  const std::string_view digits = "0123456789";
  const std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string_view hex = "0123456789abcdefABCDEF";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE(byte);
    const bool digit = digits.find(c) != std::string_view::npos;
    const bool letter = letters.find(c) != std::string_view::npos;
    EXPECT_EQ(IsAsciiDigit(c), digit);
    EXPECT_EQ(IsAsciiAlpha(c), letter);
    EXPECT_EQ(IsAsciiAlnum(c), digit || letter);
    EXPECT_EQ(IsAsciiHexDigit(c), hex.find(c) != std::string_view::npos);
    EXPECT_EQ(IsAsciiControl(c), byte < 0x20 || byte == 0x7F);
    const std::size_t at = std::string_view("0123456789abcdef").find(AsciiLower(c));
    EXPECT_EQ(AsciiHexValue(c), IsAsciiHexDigit(c) ? static_cast<int>(at) : -1);
  }
}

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
