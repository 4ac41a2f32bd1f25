/*
 * Checks the escaping against a table of texts and the joining of pairs against whole bodies, that
 * of an empty form included.
 */
#include "client/form.h"

#include <gtest/gtest.h>

#include <string_view>

namespace client {
namespace {

struct EscapeCase {
  std::string_view text, escaped;
};
constexpr EscapeCase kEscapeCases[] = {
    {"ci bot", "ci+bot"},
    {"release/2.0", "release%2F2.0"},
    {"a+b=c", "a%2Bb%3Dc"},
    {"~x_y-z.1", "~x_y-z.1"},
    {"\xC3\xBC", "%C3%BC"},  // ü as its two UTF-8 bytes
    {"AZaz09", "AZaz09"},
    {"p&s%:?#@!*'();,$[]\"", "p%26s%25%3A%3F%23%40%21%2A%27%28%29%3B%2C%24%5B%5D%22"},
    {"\t\n\x7F\xFF", "%09%0A%7F%FF"},
    {"", ""},
};

TEST(EscapeFormTextTest, Table) {
  for (const EscapeCase& c : kEscapeCases) {
    // Names the row's text in a failure, as all rows share one expectation.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeFormText(c.text), c.escaped);
  }
}

TEST(EncodeFormTest, KeysInByteOrderAndEmptyValuesKept) {
  // The pairs are listed out of key order, so the expected body shows the map's sorting: 'Z'
  // (0x5A) comes before 'c' (0x63).
  const Form form = {{"grant_type", "client_credentials"},
                     {"client_secret", ""},
                     {"client_id", ""},
                     {"\xC3\xBC", "x"},  // bytes above 0x7F sort after ASCII
                     {"Zeta", "a b"}};
  EXPECT_EQ(EncodeForm(form),
            "Zeta=a+b&client_id=&client_secret=&grant_type=client_credentials&%C3%BC=x");
}

TEST(EncodeFormTest, EmptyFormIsEmptyBody) { EXPECT_EQ(EncodeForm({}), ""); }

}  // namespace
}  // namespace client
