// TOML through toml++. Dates and times become text in their TOML form.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

// What toml++ cannot be given, found before it sees the text:
// - toml++ limits the nesting of inline arrays and tables but not of dotted keys and table headers,
//   and it frees its tree recursively: a key of a hundred thousand dotted parts overflows the
//   stack. The scan finds an upper bound of the nesting.
// - Nor does it limit the number of values, and its tree takes several hundred bytes per value.
//   The scan finds an upper bound of their number, every part of a dotted key or header counted
//   as a table.
// - Its test for non-ASCII blanks reaches code marked unreachable (undefined behaviour) for many
//   characters, among them most letters of Latin-1, Greek and Cyrillic. It runs on a character
//   outside strings and comments, after a backslash in a multi-line basic string, and on the
//   first character after the blanks and line ends that follow such a backslash. Valid TOML has
//   only ASCII in the first two places; the third, a non-ASCII character continuing a string
//   after a line-ending backslash, is refused too.
// The scan lexes valid TOML faithfully (strings, comments, keys, headers, inline values) and, on
// invalid text, goes on in some way: toml++ refuses that text at or before the point where the
// scan could go wrong, so nothing past it is ever built or tested.
class DepthScan {
 public:
  DepthScan(std::string_view text, size_t max_values) : s_(text), max_values_(max_values) {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // toml++ skips a byte-order mark
  }

  // True when toml++ may be given the text; otherwise Problem() says why not.
  bool WithinLimit() {
    while (problem_.empty() && i_ < s_.size()) Statement();
    return problem_.empty();
  }
  std::string_view Problem() const { return problem_; }

 private:
  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool AtNewline() const { return At('\n') || At('\r'); }
  static bool IsBare(char c) { return base::IsAsciiAlnum(c) || c == '_' || c == '-'; }

  bool AtNonAscii() const { return i_ < s_.size() && static_cast<unsigned char>(s_[i_]) >= 0x80; }
  void Refuse(std::string_view problem) {
    if (problem_.empty()) problem_ = problem;
  }
  void Note(int depth) {
    if (depth > kMaxDepth) Refuse("nested too deeply");
  }
  void Count(int values) {
    values_ += static_cast<size_t>(values);
    if (values_ > max_values_) Refuse("too many values");
  }
  // Steps over one character that is neither in a string nor in a comment.
  void StepOutside() {
    if (AtNonAscii()) Refuse("a character that is not ASCII outside strings and comments");
    ++i_;
  }

  void SkipBlanks() {
    while (At(' ') || At('\t')) ++i_;
  }
  void SkipComment() {
    if (!At('#')) return;
    while (i_ < s_.size() && !AtNewline()) ++i_;
  }
  // Blanks, comments and line ends, as allowed inside arrays (and, leniently, inline tables).
  void SkipSpace() {
    for (;;) {
      SkipBlanks();
      SkipComment();
      if (!AtNewline()) return;
      ++i_;
    }
  }
  // The rest of a line, whose strings may span further lines.
  void SkipLine() {
    while (i_ < s_.size() && !AtNewline()) {
      if (At('#')) return SkipComment();
      if (At('"') || At('\'')) {
        ScanString();
      } else {
        StepOutside();
      }
    }
  }
  void Skip(size_t n) { i_ = std::min(i_ + n, s_.size()); }
  bool AtTriple(char q) const {
    return i_ + 2 < s_.size() && At(q) && s_[i_ + 1] == q && s_[i_ + 2] == q;
  }

  // Any of the four string forms, starting at its opening quote.
  void ScanString() {
    const char q = s_[i_];
    const bool basic = q == '"';
    if (AtTriple(q)) {
      i_ += 3;
      while (i_ < s_.size()) {
        if (basic && At('\\')) {
          // An escape, or a line-ending backslash and the blanks and line ends after it.
          ++i_;
          const size_t escaped = i_;
          while (At(' ') || At('\t') || AtNewline()) ++i_;
          if (AtNonAscii()) Refuse("a character that is not ASCII after a backslash");
          if (i_ == escaped) Skip(1);
        } else if (AtTriple(q)) {
          i_ += 3;
          // Up to two more quotes belong to the content.
          for (int extra = 0; extra < 2 && At(q); ++extra) ++i_;
          return;
        } else {
          ++i_;
        }
      }
      return;
    }
    ++i_;
    while (i_ < s_.size() && !At(q) && !AtNewline()) Skip(basic && At('\\') ? 2 : 1);
    if (At(q)) ++i_;
  }

  // A possibly dotted key; returns its number of parts.
  int Key() {
    int parts = 0;
    for (;;) {
      SkipBlanks();
      if (At('"') || At('\'')) {
        ScanString();
      } else if (i_ < s_.size() && IsBare(s_[i_])) {
        while (i_ < s_.size() && IsBare(s_[i_])) ++i_;
      } else {
        return parts;
      }
      ++parts;
      SkipBlanks();
      if (!At('.')) return parts;
      ++i_;
    }
  }

  // One line at the top level: a header, a key/value pair, a comment or nothing.
  void Statement() {
    SkipBlanks();
    if (At('[')) {
      ++i_;
      const bool array = At('[');
      if (array) ++i_;
      // Every part of a header may pass through an array of tables, each adding a level.
      const int parts = Key();
      table_depth_ = 1 + 2 * parts + (array ? 1 : 0);
      Note(table_depth_);
      Count(parts + 1);
      SkipLine();
    } else if (!AtNewline() && !At('#') && i_ < s_.size()) {
      KeyValue(table_depth_);
      SkipLine();
    } else {
      SkipComment();
    }
    if (AtNewline()) ++i_;
  }

  // A key/value pair in the table at `depth`: a dotted key makes a table of each part but the
  // last.
  void KeyValue(int depth) {
    const int parts = Key();
    Note(depth + parts - 1);
    Count(std::max(parts, 1));
    SkipBlanks();
    if (!At('=')) return;
    ++i_;
    SkipBlanks();
    // At least one level deeper, so the scan's own recursion stays bounded.
    ScanValue(depth + std::max(parts, 1));
  }

  // A value whose container, if it is one, sits at `depth`.
  void ScanValue(int depth) {
    if (!problem_.empty() || i_ >= s_.size()) return;
    if (At('"') || At('\'')) return ScanString();
    if (At('[') || At('{')) {
      Note(depth);
      if (!problem_.empty()) return;
      const bool array = At('[');
      const char close = array ? ']' : '}';
      ++i_;
      for (;;) {
        SkipSpace();
        if (i_ >= s_.size() || !problem_.empty()) return;
        if (At(close)) {
          ++i_;
          return;
        }
        if (At(',')) {
          ++i_;
          continue;
        }
        const size_t before = i_;
        if (array) {
          Count(1);
          ScanValue(depth + 1);
        } else {
          KeyValue(depth);
        }
        if (i_ == before) StepOutside();  // not valid here; toml++ stops at it
      }
    }
    // A number, date, time or boolean (a date and a time may be split by one blank). toml++ reads
    // such a value up to a blank, ',', ']', '}' or '#', whatever it holds, quotes and brackets
    // included, testing each character on the way.
    while (i_ < s_.size() && !At(',') && !At(']') && !At('}') && !At('#') && !AtNewline()) {
      StepOutside();
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  int table_depth_ = 1;
  size_t values_ = 0;
  size_t max_values_;
  std::string_view problem_;
};

std::string TimeText(const toml::time& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  if (t.nanosecond != 0) {
    std::string fraction = fmt::format("{:09}", t.nanosecond);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out;
}

std::string DateText(const toml::date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string DateTimeText(const toml::date_time& dt) {
  std::string out = DateText(dt.date) + "T" + TimeText(dt.time);
  if (dt.offset) {
    const int minutes = dt.offset->minutes;
    if (minutes == 0) {
      out += "Z";
    } else {
      const int magnitude = minutes < 0 ? -minutes : minutes;
      out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return out;
}

base::Result<Value> Convert(const toml::node& node, int depth) {
  if (depth > kMaxDepth) return base::Errorf("toml: nested too deeply");
  switch (node.type()) {
    case toml::node_type::table: {
      Value map = Value::Map();
      for (const auto& [key, child] : *node.as_table()) {
        base::Result<Value> v = Convert(child, depth + 1);
        if (!v.ok()) return v.error();
        // toml++ keeps keys in byte order, so of keys differing only in case the last survives.
        map.map.insert_or_assign(base::AsciiLower(key.str()), std::move(v).value());
      }
      return map;
    }
    case toml::node_type::array: {
      Value list = Value::List();
      for (const toml::node& child : *node.as_array()) {
        base::Result<Value> v = Convert(child, depth + 1);
        if (!v.ok()) return v.error();
        list.list.push_back(std::move(v).value());
      }
      return list;
    }
    case toml::node_type::string:
      return Value::Text(std::string(node.as_string()->get()));
    case toml::node_type::integer:
      return Value::Int(node.as_integer()->get());
    case toml::node_type::floating_point:
      return Value::Float(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return Value::Bool(node.as_boolean()->get());
    case toml::node_type::date:
      return Value::DateTime(DateText(node.as_date()->get()));
    case toml::node_type::time:
      return Value::DateTime(TimeText(node.as_time()->get()));
    case toml::node_type::date_time:
      return Value::DateTime(DateTimeText(node.as_date_time()->get()));
    default:
      return base::Errorf("toml: unexpected value");
  }
}

}  // namespace

base::Result<Value> ParseToml(std::string_view text, std::size_t max_values) {
  if (DepthScan scan(text, max_values); !scan.WithinLimit()) {
    return base::Errorf("toml: {}", scan.Problem());
  }
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return base::Errorf("toml: {}", e.description());
  }
  return Convert(table, 1);
}

}  // namespace settings::readers
