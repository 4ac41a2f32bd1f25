// dotenv files: `[export ]NAME=VALUE` (or `NAME: VALUE`) lines. A value may be single-, double- or
// back-quoted and then span lines; only in double quotes do \n and \r stand for a line feed and a
// carriage return. An unquoted value ends where a comment starts and is trimmed. Lines that do
// not have this form are ignored, nothing is expanded, and a later name wins.
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsNameChar(char c) { return base::IsAsciiAlnum(c) || c == '_' || c == '.' || c == '-'; }
bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = s.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(s, start, at - start);
    out += to;
  }
  out.append(s, start);
  return out;
}

// The value as written (quotes included) becomes the stored text: trimmed, surrounding quotes of
// one kind removed, and in double quotes \n and \r turned into the characters.
std::string Finish(std::string_view raw) {
  raw = base::TrimSpace(raw);
  if (raw.size() < 2 || !IsQuote(raw.front()) || raw.back() != raw.front()) return std::string(raw);
  const char quote = raw.front();
  std::string inner(raw.substr(1, raw.size() - 2));
  if (quote == '"') inner = ReplaceAll(ReplaceAll(std::move(inner), "\\n", "\n"), "\\r", "\r");
  return inner;
}

struct Entry {
  std::string name;
  std::string value;
  size_t next;  // where the following line starts
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Blanks, then "#..." or nothing, up to the end of the line at `i`: the position after that
  // line's end, or nullopt when something else follows.
  std::optional<size_t> RestOfLine(size_t i) const {
    while (i < s_.size() && IsBlank(s_[i])) ++i;
    if (i < s_.size() && s_[i] == '#') {
      while (i < s_.size() && s_[i] != '\n') ++i;
    }
    if (i >= s_.size()) return s_.size();
    if (s_[i] == '\n') return i + 1;
    return std::nullopt;
  }

  // A quoted value opening at `open`: closing at the first quote not preceded by a backslash,
  // or failing that at an escaped one (the latest first), provided only blanks or a comment
  // follow it on its line. nullopt when no closing quote works.
  std::optional<Entry> Quoted(size_t open) const {
    const char q = s_[open];
    size_t first = open + 1;
    while (first < s_.size() && !(s_[first] == q && s_[first - 1] != '\\')) ++first;
    for (size_t j = first + 1; j-- > open + 1;) {
      if (j >= s_.size() || s_[j] != q) continue;
      if (j != first && s_[j - 1] != '\\') continue;
      if (std::optional<size_t> next = RestOfLine(j + 1)) {
        return Entry{{}, Finish(s_.substr(open, j + 1 - open)), *next};
      }
    }
    return std::nullopt;
  }

  std::optional<Entry> Line(size_t i) const {
    while (i < s_.size() && IsBlank(s_[i])) ++i;
    if (s_.substr(i, 6) == "export" && i + 6 < s_.size() &&
        (s_[i + 6] == ' ' || s_[i + 6] == '\t')) {
      size_t after = i + 6;
      while (after < s_.size() && IsBlank(s_[after])) ++after;
      if (std::optional<Entry> e = Assignment(after)) return e;
    }
    return Assignment(i);
  }

 private:
  std::optional<Entry> Assignment(size_t i) const {
    const size_t name_start = i;
    while (i < s_.size() && IsNameChar(s_[i])) ++i;
    if (i == name_start) return std::nullopt;
    std::string name = base::AsciiLower(s_.substr(name_start, i - name_start));
    if (i + 1 < s_.size() && s_[i] == ':' && (s_[i + 1] == ' ' || s_[i + 1] == '\t')) {
      ++i;
    } else {
      while (i < s_.size() && IsBlank(s_[i])) ++i;
      if (i >= s_.size() || s_[i] != '=') return std::nullopt;
      ++i;
    }
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    if (i < s_.size() && IsQuote(s_[i])) {
      if (std::optional<Entry> e = Quoted(i)) {
        e->name = std::move(name);
        return e;
      }
    }
    size_t end = i;
    while (end < s_.size() && s_[end] != '#' && s_[end] != '\n' && s_[end] != '\r') ++end;
    std::optional<size_t> next = RestOfLine(end);
    if (!next) return std::nullopt;
    return Entry{std::move(name), Finish(s_.substr(i, end - i)), *next};
  }

  std::string_view s_;
};

}  // namespace

base::Result<Value> ParseDotenv(std::string_view text, std::size_t max_values) {
  const std::string normal = ReplaceAll(std::string(text), "\r\n", "\n");
  const Scanner scanner(normal);
  Value root = Value::Map();
  size_t i = 0;
  while (i < normal.size()) {
    if (std::optional<Entry> e = scanner.Line(i)) {
      root.map.insert_or_assign(std::move(e->name), Value::Text(std::move(e->value)));
      if (root.map.size() > max_values) return base::Errorf("dotenv: too many values");
      i = e->next;
      continue;
    }
    const size_t end = normal.find('\n', i);
    i = end == std::string::npos ? normal.size() : end + 1;
  }
  return root;
}

}  // namespace settings::readers
