// Placeholders in the texts of test cases ("@HOME@", "{port:proxy}", ...) and the values they stand
// for in one run.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Each placeholder and its value, filled in this order.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// `text` with every occurrence of each placeholder replaced by its value. A value put in is not
// searched again for the same placeholder, but it is for those that come after it.
std::string Substituted(std::string text, const Placeholders& placeholders);

}  // namespace testing_support
