// The form bodies of the service requests, encoded as application/x-www-form-urlencoded.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace client {

// Every key carries exactly one value; std::map keeps the keys in ascending byte order, which
// is the order of the encoded pairs.
using Form = std::map<std::string, std::string>;

// One key or value escaped: A-Z, a-z, 0-9 and "-._~" stay, a blank becomes "+", every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string EscapeFormText(std::string_view text);

// "key=value" pairs in ascending key order joined by "&"; an empty value leaves "key=".
std::string EncodeForm(const Form& form);

}  // namespace client
