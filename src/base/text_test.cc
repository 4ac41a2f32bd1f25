/*
 * Table-driven tests of the text helpers: each table pairs an input with the exact bytes expected
 * back, and its loop puts the row's expected text or code point in the trace, so that a failure
 * names its row. Quote and QuoteChar share an escaping style but differ in the delimiter they
 * escape. QuoteList falls back to the double-quoted form word by word, and AppendUtf8 is checked
 * where the encoded length changes.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
namespace {

struct QuoteCase {
  std::string text, quoted;
};

TEST(QuoteTest, EscapesWhatCouldReachTheTerminal) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"rvuo", R"("rvuo")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {std::string("nul\0del\x7f", 8), R"("nul\x00del\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // kept as typed
      {"\xff", R"("\xff")"},
      {"ab\xc3", R"("ab\xc3")"},                                            // cut short
      {"\xc0\xaf", R"("\xc0\xaf")"},                                        // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                                // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},                        // above U+10FFFF
      {"\xc2\x85", R"("\u0085")"},                                          // C1 control
      {"\xc2\xad", R"("\u00ad")"},                                          // soft hyphen
      {"\xe2\x80\x8b\xe2\x80\xae\xe2\x81\xa6", R"("\u200b\u202e\u2066")"},  // invisible, bidi
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},                    // private use
      {"\xef\xb7\x90\xef\xbf\xbe", R"("\ufdd0\ufffe")"},  // non-characters
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quote(c.text), c.quoted);
  }
}

TEST(QuoteTest, SingleLetterInSingleQuotes) {
  // Here the single quote is escaped and the double quote is not, the reverse of Quote. A lone
  // 0xC3 starts a sequence that one char cannot finish, so it is shown as a byte.
  const std::vector<std::pair<char, std::string>> cases = {
      {'u', "'u'"},      {'\'', R"('\'')"},     {'"', R"('"')"},       {'\\', R"('\\')"},
      {'\n', R"('\n')"}, {'\x1b', R"('\x1b')"}, {'\xc3', R"('\xc3')"}, {'\0', R"('\x00')"},
  };
  for (const auto& [letter, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(QuoteChar(letter), quoted);
  }
}

TEST(QuoteListTest, BackquotesOnlyWordsThatNeedNoEscape) {
  // The tab stays a raw tab between backquotes, though Quote would escape it. A backquote inside a
  // word would end it early, so that word alone changes form.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "[]"},
      {{"nosuch"}, "[`nosuch`]"},
      {{"", "a b", "tab\there"}, "[`` `a b` `tab\there`]"},
      {{"a`b", "ok"}, "[\"a`b\" `ok`]"},
      {{"\x1b[2J"}, R"(["\x1b[2J"])"},
      {{"\xff"}, R"(["\xff"])"},
      {{"\xe2\x80\xae"}, R"(["\u202e"])"},
      {{"caf\xc3\xa9"}, "[`caf\xc3\xa9`]"},
  };
  for (const auto& [words, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(QuoteList(words), quoted);
  }
}

TEST(AppendUtf8Test, EachLengthAtItsBounds) {
  // Two bytes carry 11 bits, so 0x7FF is the last code point to fit them and 0x800 needs three.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [code_point, bytes] : cases) {
    SCOPED_TRACE(code_point);
    // Starting from a non-empty string shows that the bytes are added, not assigned.
    std::string out = "x";
    AppendUtf8(out, code_point);
    EXPECT_EQ(out, "x" + std::string(bytes));
  }
}

}  // namespace
}  // namespace base
