#include "client/json_check.h"

#include <gtest/gtest.h>

#include <string>

namespace client {
namespace {

bool Check(std::string_view text, std::size_t piece = 1) {
  JsonCheck check;
  // Fed in pieces, so that every state must carry across a block's end.
  for (std::size_t at = 0; at < text.size(); at += piece) check.Feed(text.substr(at, piece));
  return check.Done();
}

TEST(JsonCheckTest, OneValueWithWhitespaceAround) {
  const std::string valid[] = {
      "null",
      " true ",
      "false",
      "0",
      "-0",
      "12",
      "-1.5e+10",
      "1E-2",
      "0.0",
      "1e400",
      "\"\"",
      "[]",
      "{}",
      " [ 1 , [ ] , { } ] ",
      R"({"a":{"b":[null,"c"]},"d":-2})",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\"",  // every escape, a surrogate pair
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"",         // two, three and four bytes; DEL
      "\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\"",         // the edges around surrogates, max
  };
  for (const std::string& text : valid) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Check(text));
    EXPECT_TRUE(Check(text, 3));
    EXPECT_TRUE(Check(text, text.size() + 1));
  }
}

TEST(JsonCheckTest, AnythingElse) {
  const std::string invalid[] = {
      "",
      " ",
      "nul",
      "nulls",
      "True",
      "{} {}",
      "1 2",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\"}",
      "{\"a\" \"b\"}",
      "{1:2}",
      "[1:2]",
      "{\"a\":1]",
      "[1}",
      "[",
      "]",
      "{",
      "\"abc",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "1e+",
      "+1",
      "0x1",
      "1.5.2",
      "--1",
      "NaN",
      "Infinity",
      "\"a\nb\"",
      std::string("\"\0\"", 3),
      std::string("{}\0", 3),  // a NUL byte after the value, which the library reads as the end
      std::string("4\0\0002", 4),
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\u123\"",
      "\"\\uDC00\"",         // a low surrogate alone
      "\"\\uD800\"",         // a high one alone
      "\"\\uD800x\"",        // followed by no escape
      "\"\\uD800\\n\"",      // followed by another escape
      "\"\\uD800\\uD800\"",  // by another high one
      "\"\x80\"",
      "\"\xC1\xBF\"",
      "\"\xC3\"",
      "\"\xE0\x9F\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xFF\"",
      "\"\xE2\x82\"",
      "\"\xE2\x82x\"",
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Check(text));
    EXPECT_FALSE(Check(text, text.size() + 1));
  }
}

}  // namespace
}  // namespace client
