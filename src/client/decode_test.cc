#include "client/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace client {

void PrintTo(const Response& r, std::ostream* os) {
  *os << "{TokenType=" << r.TokenType << " ExpiresIn=" << r.ExpiresIn
      << " AccessToken=" << r.AccessToken << " Errors=";
  if (r.Errors) {
    for (const std::string& e : *r.Errors) *os << "<" << e << ">";
  } else {
    *os << "absent";
  }
  *os << "}";
}

namespace {

using Errors = std::vector<std::string>;

struct DecodeCase {
  std::string name;
  std::string body;
  bool ok;
  Response want = {};
};

const DecodeCase kDecodeCases[] = {
    // One well-formed value with only whitespace around it, or nothing is set.
    {"TokenReply",
     R"({"access_token":"t1","token_type":"Bearer","expires_in":3600})",
     true,
     {.TokenType = "Bearer", .ExpiresIn = 3600, .AccessToken = "t1"}},
    {"WhitespaceAround", " \t\r\n{\"access_token\":\"t1\"}\n ", true, {.AccessToken = "t1"}},
    {"EmptyBody", "", false},
    {"OnlyWhitespace", " \n", false},
    {"HtmlPage", "<html><body>502 Bad Gateway</body></html>", false},
    {"Truncated", R"({"access_token":"t1","expires_in":36)", false},
    {"TwoValues", R"({"access_token":"t1"}{})", false},
    {"TrailingGarbage", R"({"access_token":"t1"} x)", false},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"access_token\":\"t1\"}", false},
    {"Comment", "{\"access_token\":\"t1\"} // note", false},
    // Keys match with letter case ignored; other keys are ignored; the last member wins.
    {"UpperCaseKey", R"({"ACCESS_TOKEN":"x"})", true, {.AccessToken = "x"}},
    {"MixedCaseKey",
     R"({"Access_Token":"x","Token_TYPE":"y"})",
     true,
     {.TokenType = "y", .AccessToken = "x"}},
    {"KelvinSignAndLongS",
     "{\"acce\xC5\xBF"
     "s_to\xE2\x84\xAA"
     "en\":\"x\"}",
     true,
     {.AccessToken = "x"}},
    {"NearMissKey", R"({"access-token":"x","accesstoken":"y"})", true},
    {"ExtraMember",
     R"({"access_token":"x","scope":"a b","nested":{"errors":[1]}})",
     true,
     {.AccessToken = "x"}},
    {"LastMemberWins",
     R"({"access_token":"a","ACCESS_TOKEN":"b","access_token":"c"})",
     true,
     {.AccessToken = "c"}},
    {"LastErrorsWins", R"({"errors":["a","b"],"errors":["c"]})", true, {.Errors = Errors{"c"}}},
    // Wrong types fail but leave the other members stored.
    {"ExpiresInString", R"({"access_token":"x","expires_in":"3600"})", false, {.AccessToken = "x"}},
    {"ExpiresInFraction", R"({"expires_in":1.5,"token_type":"b"})", false, {.TokenType = "b"}},
    {"ExpiresInExponent", R"({"expires_in":1e3})", false},
    {"ExpiresInIntegralFloat", R"({"expires_in":3600.0})", false},
    {"ExpiresInNegative", R"({"expires_in":-5})", true, {.ExpiresIn = -5}},
    {"ExpiresInMax",
     R"({"expires_in":9223372036854775807})",
     true,
     {.ExpiresIn = 9223372036854775807}},
    {"ExpiresInAboveMax", R"({"expires_in":9223372036854775808})", false},
    {"ExpiresInBelowMin", R"({"expires_in":-9223372036854775809})", false},
    // Numbers beyond the range of a double are well-formed: of the wrong type where a field is
    // filled, ignored elsewhere; a malformed number spoils the body as any other fault does.
    {"ExpiresInBeyondDouble",
     R"({"access_token":"x","expires_in":1e400})",
     false,
     {.AccessToken = "x"}},
    {"ExpiresInLongInteger", R"({"expires_in":1234567890123456789012345})", false},
    {"ExpiresInMin",
     R"({"expires_in":-9223372036854775808})",
     true,
     {.ExpiresIn = std::numeric_limits<std::int64_t>::min()}},
    {"ExtraMembersBeyondDouble",
     R"({"id":1e309,"n":-1E-400,"big":123456789012345678901234567890,"errors":[]})",
     true,
     {.Errors = Errors{}}},
    {"ErrorsElementBeyondDouble", R"({"errors":["a",1e400]})", false, {.Errors = Errors{"a", ""}}},
    {"NumberBeyondDoubleAtTopLevel", "1e400", false},
    {"FractionWithoutDigits", R"({"id":1.})", false},
    {"LeadingZero", R"({"id":01})", false},
    {"LoneMinus", R"({"id":-})", false},
    {"ExponentWithoutDigits", R"({"id":1e+})", false},
    {"FractionWithoutInteger", R"({"id":.5})", false},
    {"NumberThenLetter", R"({"id":15x})", false},
    {"DigitsInStringsAreText",
     R"({"access_token":"a\"1e400","token_type":"0123456789012345678901234"})",
     true,
     {.TokenType = "0123456789012345678901234", .AccessToken = "a\"1e400"}},
    // Only names as long as ours can match; a longer one is not folded.
    {"LongerName", R"({"access_tokenx":"x","access_token_":"y"})", true},
    {"TokenNumber", R"({"access_token":5,"expires_in":7})", false, {.ExpiresIn = 7}},
    {"TokenObject", R"({"access_token":{"v":"x"},"token_type":"t"})", false, {.TokenType = "t"}},
    {"TokenBoolean", R"({"access_token":true})", false},
    {"ErrorsString", R"({"errors":"bad"})", false},
    {"ErrorsObject", R"({"errors":{"a":"b"}})", false},
    {"WrongTypeKeepsEarlierValue",
     R"({"access_token":"a","access_token":1})",
     false,
     {.AccessToken = "a"}},
    // null leaves a field unchanged without failure.
    {"NullMembers", R"({"access_token":null,"errors":null,"expires_in":null})", true},
    {"NullKeepsEarlierValue",
     R"({"access_token":"a","access_token":null})",
     true,
     {.AccessToken = "a"}},
    // The top level must be an object or null.
    {"TopLevelNull", "null", true},
    {"TopLevelArray", R"([{"access_token":"x"}])", false},
    {"TopLevelString", R"("x")", false},
    {"TopLevelNumber", "42", false},
    {"TopLevelBoolean", "true", false},
    {"EmptyObject", "{}", true},
    // "errors" elements: strings in order; null as "" without failure; anything else as "" with.
    {"ErrorsList", R"({"errors":["a","b"]})", true, {.Errors = Errors{"a", "b"}}},
    {"ErrorsEmpty", R"({"errors":[]})", true, {.Errors = Errors{}}},
    {"ErrorsNullElement", R"({"errors":["a",null]})", true, {.Errors = Errors{"a", ""}}},
    {"ErrorsMixedElements",
     R"({"errors":[1,"b",{"x":["y"]},[2],false]})",
     false,
     {.Errors = Errors{"", "b", "", "", ""}}},
};

TEST(DecodeResponseTest, Table) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeResponse(c.body);
    EXPECT_EQ(decoded.ok, c.ok);
    EXPECT_EQ(decoded.response, c.want);
  }
}

struct ValueLimitCase {
  std::string name;
  std::string body;
  bool ok;
  Response want = {};
};

// Every value counts, containers and scalars at any depth, keys not; past the limit the reply is
// unreadable and sets nothing, also what came before the limit was reached.
TEST(DecodeResponseTest, ValueLimit) {
  const ValueLimitCase cases[] = {
      {"AtTheLimit",
       R"({"access_token":"x","errors":["a",null]})",
       true,
       {.AccessToken = "x", .Errors = Errors{"a", ""}}},
      {"OneOver", R"({"access_token":"x","errors":["a",null,"c"]})", false},
      {"NestedOneOver", R"({"access_token":"x","other":{"k":[[1]]}})", false},
      {"KeysDoNotCount", R"({"access_token":"x","a":null,"b":null})", true, {.AccessToken = "x"}},
  };
  for (const ValueLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeResponse(c.body, 5);
    EXPECT_EQ(decoded.ok, c.ok);
    EXPECT_EQ(decoded.response, c.want);
  }
  // The default lets a hundred thousand values through, and not one more.
  const auto errors = [](std::size_t ones) {
    std::string body = "{\"errors\":[";
    for (std::size_t i = 0; i < ones; ++i) body += i == 0 ? "1" : ",1";
    return body + "]}";
  };
  EXPECT_EQ(DecodeResponse(errors(kValueLimit - 2)).response.Errors->size(), kValueLimit - 2);
  EXPECT_EQ(DecodeResponse(errors(kValueLimit - 1)).response, Response{});
}

}  // namespace
}  // namespace client
