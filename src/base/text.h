// Text helpers: quoting of typed words so that nothing typed can reach the terminal as a control
// sequence, joining of words, and appending a code point as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace base {
namespace text_detail {

constexpr char kHexDigits[] = "0123456789abcdef";

inline void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

// Decodes one UTF-8 character at the start of `s`. Returns its length (1 to 4) and stores the code
// point, or returns 0 when the bytes are not a well-formed character (overlong forms, surrogates
// and values above U+10FFFF included).
inline int DecodeUtf8(std::string_view s, std::uint32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  int length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < static_cast<size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < min || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

// Characters that are valid UTF-8 but are shown escaped: C1 controls, invisible or
// direction-changing format characters, private-use characters and non-characters.
inline bool IsEscapedCodePoint(std::uint32_t c) {
  if (c >= 0x80 && c <= 0x9F) return true;
  if (c == 0xAD || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x2064) return true;
  if (c >= 0x2066 && c <= 0x206F) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;  // private use
  if (c >= 0xF0000) return true;                // supplementary private use planes
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;  // non-characters
  if ((c & 0xFFFE) == 0xFFFE) return true;      // U+xFFFE and U+xFFFF of every plane
  return false;
}

// Appends the escape of an ASCII byte, or the byte itself when it needs none. `quote` is the
// quote character of the surrounding form, which is escaped too.
inline void AppendAscii(std::string& out, char c, char quote) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c == quote) {
    out += '\\';
    out += c;
  } else if (IsAsciiControl(c)) {
    out += "\\x";
    AppendHex(out, static_cast<std::uint8_t>(c), 2);
  } else {
    out += c;
  }
}

}  // namespace text_detail

// A text in double quotes with backslash escapes: \" \\ \a \b \f \n \r \t \v, other control bytes
// and invalid UTF-8 bytes as \xhh, and the escaped characters above as \uhhhh or \Uhhhhhhhh.
inline std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    std::uint32_t c = 0;
    const int length = text_detail::DecodeUtf8(s, c);
    if (length == 0) {
      out += "\\x";
      text_detail::AppendHex(out, static_cast<std::uint8_t>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      text_detail::AppendAscii(out, s[0], '"');
    } else if (text_detail::IsEscapedCodePoint(c)) {
      out += c <= 0xFFFF ? "\\u" : "\\U";
      text_detail::AppendHex(out, c, c <= 0xFFFF ? 4 : 8);
    } else {
      out.append(s.substr(0, length));
    }
    s.remove_prefix(length);
  }
  out += '"';
  return out;
}

// One byte (a shorthand letter) in single quotes, with the escapes of Quote; a byte of 0x80 or
// above, which is no character on its own, as \xhh.
inline std::string QuoteChar(char c) {
  std::string out = "'";
  if (static_cast<std::uint8_t>(c) >= 0x80) {
    out += "\\x";
    text_detail::AppendHex(out, static_cast<std::uint8_t>(c), 2);
  } else {
    text_detail::AppendAscii(out, c, '\'');
  }
  out += '\'';
  return out;
}

// Whether a word can be shown between backquotes as it stands: no backquote, no control character
// but tab, valid UTF-8 and none of the characters that Quote escapes.
inline bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    std::uint32_t c = 0;
    const int length = text_detail::DecodeUtf8(s, c);
    if (length == 0) return false;
    if (c == '`' || c == 0x7F || (c < 0x20 && c != '\t')) return false;
    if (length > 1 && text_detail::IsEscapedCodePoint(c)) return false;
    s.remove_prefix(length);
  }
  return true;
}

// A list of words as "[", the words joined by one blank, "]"; each word in backquotes when it can
// be shown so, otherwise as Quote gives it.
inline std::string QuoteList(std::span<const std::string> words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    if (CanBackquote(words[i])) {
      out += '`';
      out += words[i];
      out += '`';
    } else {
      out += Quote(words[i]);
    }
  }
  out += ']';
  return out;
}

inline std::string Join(std::span<const std::string> words, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += separator;
    out += words[i];
  }
  return out;
}

// Appends the UTF-8 form of a code point up to U+10FFFF. Surrogates are encoded as they stand;
// callers that read UTF-16 escapes pair them first.
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace base
