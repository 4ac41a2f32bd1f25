// Properties files, read as UTF-8: "key = value", "key: value" and "key value" lines, comments
// starting with # or ! as a line's first non-blank character, a backslash at the end of a line
// continuing it, and the escapes \t \n \r \f \uXXXX (any other escaped character stands for
// itself). A malformed \u escape fails the read. Every value is text; a key containing "." nests.
#include <cstdint>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/text.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The logical line at `i` or after, with `i` moved past it; false at the end of the text. Blank
// lines and comment lines are passed over, leading blanks removed, continued lines joined (the
// backslash and the next line's leading blanks removed). Escapes are still as written. Lines are
// taken one at a time, so a file of many short lines never exists twice in memory.
bool NextLogicalLine(std::string_view s, size_t& i, std::string& line) {
  line.clear();
  if (i == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  auto at_line_end = [&] { return s[i] == '\n' || s[i] == '\r'; };
  while (i < s.size()) {
    while (i < s.size() && (IsBlank(s[i]) || at_line_end())) ++i;
    if (i >= s.size()) break;
    if (s[i] == '#' || s[i] == '!') {
      while (i < s.size() && !at_line_end()) ++i;
      continue;
    }
    for (;;) {
      const size_t start = i;
      while (i < s.size() && !at_line_end()) ++i;
      std::string_view natural = s.substr(start, i - start);
      size_t backslashes = 0;
      while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') {
        ++backslashes;
      }
      const bool continued = backslashes % 2 == 1;
      if (continued) natural.remove_suffix(1);
      line += natural;
      if (i < s.size()) {
        // "\r\n" is one line end.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
      }
      if (!continued || i >= s.size()) break;
      while (i < s.size() && IsBlank(s[i])) ++i;
    }
    return true;
  }
  return false;
}

// Decodes the escapes of a key or value.
base::Result<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::uint32_t high_surrogate = 0;
  auto flush_surrogate = [&] {
    if (high_surrogate != 0) base::AppendUtf8(out, 0xFFFD);
    high_surrogate = 0;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      flush_surrogate();
      out += s[i];
      continue;
    }
    if (++i >= s.size()) break;  // a lone backslash at the very end
    const char e = s[i];
    if (e != 'u') {
      flush_surrogate();
      switch (e) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        default:
          out += e;
          break;
      }
      continue;
    }
    if (i + 4 >= s.size()) {
      return base::Errorf("properties: malformed \\uxxxx encoding");
    }
    std::uint32_t unit = 0;
    for (size_t k = 1; k <= 4; ++k) {
      const char h = s[i + k];
      if (!base::IsAsciiHexDigit(h)) return base::Errorf("properties: malformed \\uxxxx encoding");
      unit = unit << 4 | static_cast<std::uint32_t>(base::AsciiHexValue(h));
    }
    i += 4;
    // UTF-16 units: a high surrogate followed by a low one is one character; an unpaired
    // surrogate becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush_surrogate();
      high_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_surrogate != 0) {
        base::AppendUtf8(out, 0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
        high_surrogate = 0;
      } else {
        base::AppendUtf8(out, 0xFFFD);
      }
    } else {
      flush_surrogate();
      base::AppendUtf8(out, unit);
    }
  }
  flush_surrogate();
  return out;
}

// Stores `value` under the dotted `key`, replacing whatever stood in the way; `values` counts the
// entries made, which may not pass `max_values`.
base::Status Put(Value& root, std::string_view key, std::string value, size_t& values,
                 size_t max_values) {
  const std::string lower = base::AsciiLower(key);
  key = lower;
  Value* node = &root;
  int depth = 1;
  for (;;) {
    const size_t dot = key.find('.');
    if (dot == std::string_view::npos) break;
    if (++depth > kMaxDepth) return base::Errorf("properties: key nested too deeply");
    auto [next, made] = node->map.try_emplace(std::string(key.substr(0, dot)));
    if (made) ++values;
    if (!next->second.IsMap()) next->second = Value::Map();
    node = &next->second;
    key.remove_prefix(dot + 1);
  }
  if (node->map.insert_or_assign(std::string(key), Value::Text(std::move(value))).second) ++values;
  if (values > max_values) return base::Errorf("properties: too many values");
  return {};
}

}  // namespace

base::Result<Value> ParseProperties(std::string_view text, std::size_t max_values) {
  Value root = Value::Map();
  size_t values = 0;
  size_t at = 0;
  for (std::string line; NextLogicalLine(text, at, line);) {
    // The key ends at the first unescaped "=", ":" or blank; blanks and one "=" or ":" follow.
    size_t key_end = 0;
    size_t value_start = line.size();
    bool separator = false;
    bool escaped = false;
    for (; key_end < line.size(); ++key_end) {
      const char c = line[key_end];
      if (!escaped && (c == '=' || c == ':')) {
        value_start = key_end + 1;
        separator = true;
        break;
      }
      if (!escaped && IsBlank(c)) {
        value_start = key_end + 1;
        break;
      }
      escaped = c == '\\' && !escaped;
    }
    for (; value_start < line.size(); ++value_start) {
      const char c = line[value_start];
      if (IsBlank(c)) continue;
      if (!separator && (c == '=' || c == ':')) {
        separator = true;
        continue;
      }
      break;
    }
    base::Result<std::string> key = Unescape(std::string_view(line).substr(0, key_end));
    if (!key.ok()) return key.error();
    base::Result<std::string> value = Unescape(std::string_view(line).substr(value_start));
    if (!value.ok()) return value.error();
    if (base::Status s = Put(root, key.value(), std::move(value).value(), values, max_values);
        !s.ok()) {
      return s.error();
    }
  }
  return root;
}

}  // namespace settings::readers
