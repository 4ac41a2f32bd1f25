/*
 * Puts each listed word to both predicates, so that a word accepted as true and false at once
 * fails as surely as one accepted by neither.
 */
#include "base/bool_words.h"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

TEST(BoolWordsTest, ExactlyTheTwelveWords) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(IsTrueWord(word));
    EXPECT_FALSE(IsFalseWord(word));
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(IsFalseWord(word));
    EXPECT_FALSE(IsTrueWord(word));
  }
  // Near misses: matching is exact, with no trimming, case folding or reading as a number.
  for (std::string_view word : {"", "tRUE", "yes", "on", "y", "2", " true", "true\n", "01"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(IsTrueWord(word));
    EXPECT_FALSE(IsFalseWord(word));
  }
}

}  // namespace
}  // namespace base
