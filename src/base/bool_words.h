// The words that read as true or false, alike for boolean flags and for setting values.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace base {

// In pairs, each true word beside its false one, in the order that messages list them.
inline constexpr std::array<std::string_view, 6> kTrueWords = {"1",    "t",    "T",
                                                               "true", "True", "TRUE"};
inline constexpr std::array<std::string_view, 6> kFalseWords = {"0",     "f",     "F",
                                                                "false", "False", "FALSE"};

// Exactly the words above, letter case included ("tRUE" is neither).
constexpr bool IsTrueWord(std::string_view word) {
  return std::find(kTrueWords.begin(), kTrueWords.end(), word) != kTrueWords.end();
}
constexpr bool IsFalseWord(std::string_view word) {
  return std::find(kFalseWords.begin(), kFalseWords.end(), word) != kFalseWords.end();
}

}  // namespace base
