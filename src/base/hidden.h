// What the program prints in place of a secret value.
#pragma once

#include <string_view>

namespace base {

// Printed by the dumps for a password or a token that has a value.
inline constexpr std::string_view kHiddenText = "DEFINED --HIDDEN--";

}  // namespace base
