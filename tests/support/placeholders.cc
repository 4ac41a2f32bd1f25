/*
 * Fills a text in one left-to-right pass for each placeholder, in list order.
 */
#include "placeholders.h"

namespace testing_support {

std::string Substituted(std::string text, const Placeholders& placeholders) {
  for (const auto& [name, value] : placeholders) {
    // An empty name would match at every position without end.
    if (name.empty()) continue;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

}  // namespace testing_support
