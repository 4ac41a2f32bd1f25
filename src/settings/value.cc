#include "settings/value.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/bool_words.h"

namespace settings {
namespace {

// Trees from readers stay within kMaxDepth; all settings, which splits dotted keys into levels,
// within twice that. Deeper containers, which only a caller could build, print empty.
constexpr int kMaxPrintDepth = 2 * kMaxDepth;

void AppendPrinted(const Value& value, int depth, std::string& out) {
  switch (value.kind) {
    case ValueKind::kList:
      out += '[';
      if (depth < kMaxPrintDepth) {
        for (size_t i = 0; i < value.list.size(); ++i) {
          if (i > 0) out += ' ';
          AppendPrinted(value.list[i], depth + 1, out);
        }
      }
      out += ']';
      return;
    case ValueKind::kMap: {
      out += "map[";
      if (depth < kMaxPrintDepth) {
        bool first = true;
        for (const auto& [key, item] : value.map) {
          if (!first) out += ' ';
          first = false;
          out += key;
          out += ':';
          AppendPrinted(item, depth + 1, out);
        }
      }
      out += ']';
      return;
    }
    case ValueKind::kText:
    case ValueKind::kDateTime:
      out += value.text;
      return;
    default:
      out += ReadAsText(value);
      return;
  }
}

}  // namespace

Value Value::Text(std::string text) {
  Value v;
  v.kind = ValueKind::kText;
  v.text = std::move(text);
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind = ValueKind::kBool;
  v.boolean = b;
  return v;
}

Value Value::Int(std::int64_t i, bool reads_as_bool) {
  Value v;
  v.kind = ValueKind::kInt;
  v.integer = i;
  v.int_reads_as_bool = reads_as_bool;
  return v;
}

Value Value::Float(double d) {
  Value v;
  v.kind = ValueKind::kFloat;
  v.number = d;
  return v;
}

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind = ValueKind::kList;
  v.list = std::move(items);
  return v;
}

Value Value::Map() {
  Value v;
  v.kind = ValueKind::kMap;
  return v;
}

Value Value::DateTime(std::string text) {
  Value v;
  v.kind = ValueKind::kDateTime;
  v.text = std::move(text);
  return v;
}

std::string FloatText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The shortest digits that read back as d, in the form "-d.ddde+XX"; then moved to positional
  // notation, padding with zeros on either side.
  char buf[64];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string digits;
  bool negative = false;
  for (char c : sci.substr(0, e_pos)) {
    if (c == '-') {
      negative = true;
    } else if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // The decimal point goes after `point` digits.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

std::string ReadAsText(const Value& value) {
  switch (value.kind) {
    case ValueKind::kText:
    case ValueKind::kDateTime:
      return value.text;
    case ValueKind::kBool:
      return value.boolean ? "true" : "false";
    case ValueKind::kInt:
      return std::to_string(value.integer);
    case ValueKind::kFloat:
      return FloatText(value.number);
    case ValueKind::kNull:
    case ValueKind::kList:
    case ValueKind::kMap:
      return "";
  }
  return "";
}

bool ReadAsBool(const Value& value) {
  switch (value.kind) {
    case ValueKind::kBool:
      return value.boolean;
    case ValueKind::kText:
      return base::IsTrueWord(value.text);
    case ValueKind::kInt:
      return value.int_reads_as_bool && value.integer != 0;
    default:
      return false;
  }
}

std::string PrintedForm(const Value& value) {
  std::string out;
  AppendPrinted(value, 1, out);
  return out;
}

}  // namespace settings
