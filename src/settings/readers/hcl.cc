// HCL (version 1 syntax): comments (#, //, /* */), key = value, strings with escapes and ${...}
// kept verbatim, heredocs, numbers, booleans, lists, objects and blocks.
//
// Blocks: `name { k = v }` gives `name` holding the map; each label nests one map deeper
// (`name "label" { ... }` gives name.label); a block name given more than once in one map gives a
// list of those maps in file order. A plain key given twice keeps its last value.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

enum class Tok {
  kEof,
  kIdent,
  kString,
  kNumber,
  kLBrace,
  kRBrace,
  kLBrack,
  kRBrack,
  kAssign,
  kComma
};

struct Token {
  Tok type = Tok::kEof;
  std::string text;  // identifiers and numbers as written, strings decoded
};

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentChar(char c) { return IsLetter(c) || base::IsAsciiDigit(c) || c == '-' || c == '.'; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  base::Result<Token> Next() {
    if (base::Status s = SkipSpaceAndComments(); !s.ok()) return s.error();
    if (i_ >= s_.size()) return Token{};
    const char c = s_[i_];
    switch (c) {
      case '{':
        return Single(Tok::kLBrace);
      case '}':
        return Single(Tok::kRBrace);
      case '[':
        return Single(Tok::kLBrack);
      case ']':
        return Single(Tok::kRBrack);
      case '=':
        return Single(Tok::kAssign);
      case ',':
        return Single(Tok::kComma);
      case '"':
        return QuotedString();
      default:
        break;
    }
    if (c == '<' && Peek(1) == '<') return Heredoc();
    if (base::IsAsciiDigit(c) || (c == '-' && base::IsAsciiDigit(Peek(1)))) return Number();
    if (IsLetter(c)) {
      const size_t start = i_;
      while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
      return Token{Tok::kIdent, std::string(s_.substr(start, i_ - start))};
    }
    return Fail("unexpected character");
  }

  base::Error Fail(std::string_view what) const {
    const size_t at = std::min(i_, s_.size());
    const long line = 1 + std::count(s_.begin(), s_.begin() + static_cast<long>(at), '\n');
    return base::Errorf("hcl: line {}: {}", line, what);
  }

 private:
  char Peek(size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  Token Single(Tok type) {
    ++i_;
    return Token{type, {}};
  }

  base::Status SkipSpaceAndComments() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '#' || (c == '/' && Peek(1) == '/')) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && Peek(1) == '*') {
        const size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return Fail("comment not terminated");
        i_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  // Reads `count` hex digits at i_ into `value`.
  bool HexDigits(size_t count, std::uint32_t& value) {
    if (i_ + count > s_.size()) return false;
    value = 0;
    for (size_t k = 0; k < count; ++k) {
      const char h = s_[i_ + k];
      if (!base::IsAsciiHexDigit(h)) return false;
      value = value * 16 + static_cast<std::uint32_t>(base::AsciiHexValue(h));
    }
    i_ += count;
    return true;
  }

  base::Status Escape(std::string& out) {
    ++i_;  // the backslash
    if (i_ >= s_.size()) return Fail("string not terminated");
    const char e = s_[i_++];
    switch (e) {
      case 'a':
        out += '\a';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'v':
        out += '\v';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '"':
        out += '"';
        return {};
      default:
        break;
    }
    std::uint32_t value = 0;
    if (e == 'x') {
      if (!HexDigits(2, value)) return Fail("invalid \\x escape");
      out += static_cast<char>(value);
      return {};
    }
    if (e >= '0' && e <= '7') {
      value = static_cast<std::uint32_t>(e - '0');
      for (int k = 0; k < 2; ++k) {
        if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '7') return Fail("invalid octal escape");
        value = value * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
      }
      if (value > 0xFF) return Fail("invalid octal escape");
      out += static_cast<char>(value);
      return {};
    }
    if (e == 'u' || e == 'U') {
      if (!HexDigits(e == 'u' ? 4 : 8, value) || value > 0x10FFFF ||
          (value >= 0xD800 && value <= 0xDFFF)) {
        return Fail("invalid unicode escape");
      }
      base::AppendUtf8(out, value);
      return {};
    }
    return Fail("unknown escape sequence");
  }

  // "...": escapes are decoded; inside ${...} everything, quotes included, is kept as written.
  base::Result<Token> QuotedString() {
    ++i_;
    std::string out;
    int braces = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') break;
      if (braces > 0) {
        if (c == '{') ++braces;
        if (c == '}') --braces;
        out += c;
        ++i_;
      } else if (c == '"') {
        ++i_;
        return Token{Tok::kString, std::move(out)};
      } else if (c == '$' && Peek(1) == '{') {
        out += "${";
        i_ += 2;
        braces = 1;
      } else if (c == '\\') {
        if (base::Status s = Escape(out); !s.ok()) return s.error();
      } else {
        out += c;
        ++i_;
      }
    }
    return Fail("string not terminated");
  }

  // <<MARKER or <<-MARKER, then lines up to one that is the marker alone; with "-" the marker
  // may be indented, and that indentation is removed from the lines when all of them have it.
  base::Result<Token> Heredoc() {
    i_ += 2;
    const bool indented = Peek(0) == '-';
    if (indented) ++i_;
    const size_t start = i_;
    while (i_ < s_.size() && (IsLetter(s_[i_]) || base::IsAsciiDigit(s_[i_]))) ++i_;
    const std::string_view marker = s_.substr(start, i_ - start);
    if (marker.empty()) return Fail("heredoc without a marker");
    if (Peek(0) == '\r') ++i_;
    if (Peek(0) != '\n') return Fail("heredoc marker not followed by a line end");
    ++i_;

    std::vector<std::string_view> lines;
    while (i_ < s_.size()) {
      size_t end = s_.find('\n', i_);
      if (end == std::string_view::npos) end = s_.size();
      std::string_view line = s_.substr(i_, end - i_);
      i_ = std::min(end + 1, s_.size());
      std::string_view bare = line;
      if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
      size_t indent = 0;
      if (indented) {
        while (indent < bare.size() && (bare[indent] == ' ' || bare[indent] == '\t')) ++indent;
      }
      if (bare.substr(indent) == marker) {
        return Token{Tok::kString, JoinHeredoc(lines, bare.substr(0, indent))};
      }
      lines.push_back(line);
    }
    return Fail("heredoc not terminated");
  }

  static std::string JoinHeredoc(const std::vector<std::string_view>& lines,
                                 std::string_view indent) {
    const bool strip =
        !indent.empty() && std::all_of(lines.begin(), lines.end(), [&](std::string_view l) {
          return l.empty() || l.substr(0, indent.size()) == indent;
        });
    std::string out;
    for (std::string_view line : lines) {
      if (strip && !line.empty()) line.remove_prefix(indent.size());
      out += line;
      out += '\n';
    }
    return out;
  }

  base::Result<Token> Number() {
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (s_[i_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
      i_ += 2;
      while (i_ < s_.size() && base::IsAsciiHexDigit(s_[i_])) ++i_;
    } else {
      while (i_ < s_.size() && base::IsAsciiDigit(s_[i_])) ++i_;
      if (Peek(0) == '.') {
        ++i_;
        while (i_ < s_.size() && base::IsAsciiDigit(s_[i_])) ++i_;
      }
      if (Peek(0) == 'e' || Peek(0) == 'E') {
        ++i_;
        if (Peek(0) == '+' || Peek(0) == '-') ++i_;
        if (!base::IsAsciiDigit(Peek(0))) return Fail("invalid number");
        while (i_ < s_.size() && base::IsAsciiDigit(s_[i_])) ++i_;
      }
    }
    if (i_ < s_.size() && IsIdentChar(s_[i_])) return Fail("invalid number");
    return Token{Tok::kNumber, std::string(s_.substr(start, i_ - start))};
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Whole numbers: decimal, 0x hexadecimal, and octal with a leading 0. Outside the signed 64-bit
// range they stay text, as written.
base::Result<Value> NumberValue(const std::string& text, const Lexer& lexer) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  const bool is_float = digits.find_first_of(".eE") != std::string_view::npos &&
                        !(digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X'));
  if (is_float) {
    double number = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), number);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return Value::Text(text);
    return Value::Float(number);
  }
  int base = 10;
  if (digits.size() > 1 && digits[0] == '0') {
    if (digits[1] == 'x' || digits[1] == 'X') {
      base = 16;
      digits.remove_prefix(2);
    } else {
      base = 8;
      digits.remove_prefix(1);
    }
  }
  if (digits.empty()) return lexer.Fail("invalid number");
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (r.ptr != digits.data() + digits.size() && r.ec == std::errc()) {
    return lexer.Fail("invalid number");
  }
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  if (r.ec != std::errc() || magnitude > limit) {
    if (r.ec == std::errc::result_out_of_range || magnitude > limit) return Value::Text(text);
    return lexer.Fail("invalid number");
  }
  const std::int64_t number =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return Value::Int(number, /*reads_as_bool=*/true);
}

// Parses with a stack of the open objects and lists instead of recursion, so that no input can
// exhaust the call stack, which is small in sanitizer builds and on Windows.
class Parser {
 public:
  Parser(std::string_view text, size_t max_values) : lexer_(text), max_values_(max_values) {}

  base::Result<Value> File() {
    if (base::Status s = Advance(); !s.ok()) return s.error();
    Open root;
    root.value = Value::Map();
    root.closing = Tok::kEof;
    root.depth = 1;
    stack_.push_back(std::move(root));
    while (!done_) {
      const base::Status s = stack_.back().value.IsMap() ? ObjectStep() : ListStep();
      if (!s.ok()) return s.error();
    }
    return std::move(result_);
  }

 private:
  struct Open {
    Value value;  // the map or list being filled
    Tok closing = Tok::kRBrace;
    int depth = 0;
    bool after_item = false;            // an item or element was read: "," may follow
    std::map<std::string, int> blocks;  // maps: how many blocks of each name gave the entry
    // Where the finished value goes in its parent: under keys[0] (a block also nests under the
    // labels that follow), or appended when the parent is a list.
    std::vector<std::string> keys;
    bool block = false;
  };

  base::Status Advance() {
    base::Result<Token> t = lexer_.Next();
    if (!t.ok()) return t.error();
    tok_ = std::move(t).value();
    return {};
  }

  // One item of the innermost object, or its end.
  base::Status ObjectStep() {
    Open& top = stack_.back();
    if (tok_.type == top.closing) return Close();
    if (tok_.type == Tok::kEof) return lexer_.Fail("missing }");
    if (tok_.type == Tok::kComma && top.after_item) {
      top.after_item = false;
      return Advance();
    }
    std::vector<std::string> keys;
    while (tok_.type == Tok::kIdent || tok_.type == Tok::kString) {
      base::AsciiLowerInPlace(tok_.text);
      keys.push_back(std::move(tok_.text));
      if (base::Status s = Advance(); !s.ok()) return s;
    }
    if (keys.empty()) return lexer_.Fail("expected a key");
    if (tok_.type == Tok::kAssign) {
      if (keys.size() != 1) return lexer_.Fail("expected \"=\" after a single key");
      if (base::Status s = Advance(); !s.ok()) return s;
      return StartValue(std::move(keys), top.depth + 1);
    }
    if (tok_.type != Tok::kLBrace) return lexer_.Fail("expected \"=\" or \"{\" after a key");
    if (base::Status s = Advance(); !s.ok()) return s;
    // Each label nests the body one map deeper, and a repeated block adds a list level.
    const int depth = top.depth + static_cast<int>(keys.size()) + 1;
    return Push(Value::Map(), depth, std::move(keys), /*block=*/true);
  }

  // One element of the innermost list, or its end.
  base::Status ListStep() {
    Open& top = stack_.back();
    if (tok_.type == Tok::kRBrack) return Close();
    if (top.after_item) {
      if (tok_.type != Tok::kComma) return lexer_.Fail("expected \",\" or \"]\" in a list");
      top.after_item = false;
      return Advance();
    }
    return StartValue({}, top.depth + 1);
  }

  // The value at the current token: a scalar goes to the innermost container at once, an object
  // or list is opened at `depth`.
  base::Status StartValue(std::vector<std::string> keys, int depth) {
    switch (tok_.type) {
      case Tok::kString: {
        Value text = Value::Text(std::move(tok_.text));
        if (base::Status s = Advance(); !s.ok()) return s;
        return Deliver(std::move(text), std::move(keys), false);
      }
      case Tok::kNumber: {
        base::Result<Value> number = NumberValue(tok_.text, lexer_);
        if (!number.ok()) return number.error();
        if (base::Status s = Advance(); !s.ok()) return s;
        return Deliver(std::move(number).value(), std::move(keys), false);
      }
      case Tok::kIdent: {
        if (tok_.text != "true" && tok_.text != "false") return lexer_.Fail("unknown value");
        const bool b = tok_.text == "true";
        if (base::Status s = Advance(); !s.ok()) return s;
        return Deliver(Value::Bool(b), std::move(keys), false);
      }
      case Tok::kLBrace:
        if (base::Status s = Advance(); !s.ok()) return s;
        return Push(Value::Map(), depth, std::move(keys), false);
      case Tok::kLBrack:
        if (base::Status s = Advance(); !s.ok()) return s;
        return Push(Value::List(), depth, std::move(keys), false);
      default:
        return lexer_.Fail("expected a value");
    }
  }

  base::Status Push(Value container, int depth, std::vector<std::string> keys, bool block) {
    if (depth > kMaxDepth) return lexer_.Fail("nested too deeply");
    Open open;
    open.closing = container.IsMap() ? Tok::kRBrace : Tok::kRBrack;
    open.value = std::move(container);
    open.depth = depth;
    open.keys = std::move(keys);
    open.block = block;
    stack_.push_back(std::move(open));
    return {};
  }

  // Ends the innermost container and hands its value to the one around it.
  base::Status Close() {
    Open done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) {
      result_ = std::move(done.value);
      done_ = true;
      return {};
    }
    if (base::Status s = Advance(); !s.ok()) return s;
    return Deliver(std::move(done.value), std::move(done.keys), done.block);
  }

  base::Status Deliver(Value value, std::vector<std::string> keys, bool block) {
    // The value, and a map for each label of a block.
    values_ += block ? keys.size() : 1;
    if (values_ > max_values_) return lexer_.Fail("too many values");
    Open& top = stack_.back();
    top.after_item = true;
    if (top.value.kind == ValueKind::kList) {
      top.value.list.push_back(std::move(value));
      return {};
    }
    if (!block) {
      top.blocks.erase(keys[0]);
      top.value.map.insert_or_assign(std::move(keys[0]), std::move(value));
      return {};
    }
    for (size_t k = keys.size(); k-- > 1;) {
      Value wrapper = Value::Map();
      wrapper.map.emplace(std::move(keys[k]), std::move(value));
      value = std::move(wrapper);
    }
    int& count = top.blocks[keys[0]];
    ++count;
    if (count == 1) {
      top.value.map.insert_or_assign(std::move(keys[0]), std::move(value));
      return {};
    }
    Value& entry = top.value.map[keys[0]];
    if (count == 2) entry = Value::List({std::move(entry)});
    entry.list.push_back(std::move(value));
    return {};
  }

  Lexer lexer_;
  Token tok_;
  std::vector<Open> stack_;
  Value result_;
  size_t values_ = 0;
  size_t max_values_;
  bool done_ = false;
};

}  // namespace

base::Result<Value> ParseHcl(std::string_view text, std::size_t max_values) {
  return Parser(text, max_values).File();
}

}  // namespace settings::readers
