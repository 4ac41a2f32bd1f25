/*
 * Builds a form body by escaping each key and value apart, so the only bare '&' and '=' in it are
 * separators.
 */
#include "client/form.h"

#include "base/ascii.h"

namespace client {
namespace {

bool IsUnreserved(char c) {
  return base::IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string EscapeFormText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 0x7F would index kHex below zero; unsigned, 0xC3 gives 12
    // and 3.
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(ch)) {
      escaped += ch;
    } else if (c == ' ') {
      // A blank becomes '+', not "%20", so a '+' typed by the user must travel as "%2B".
      escaped += '+';
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

std::string EncodeForm(const Form& form) {
  std::string body;
  for (const auto& [key, value] : form) {
    // Even an empty key adds "=", so the body is empty only before the first pair.
    if (!body.empty()) body += '&';
    body += EscapeFormText(key);
    body += '=';
    body += EscapeFormText(value);
  }
  return body;
}

}  // namespace client
