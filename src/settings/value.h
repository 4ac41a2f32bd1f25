// The value tree of the settings store and its readings as text and boolean.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace settings {

enum class ValueKind { kNull, kText, kBool, kInt, kFloat, kList, kMap, kDateTime };

struct Value {
  ValueKind kind = ValueKind::kNull;
  std::string text;              // kText; kDateTime in its written form
  bool boolean = false;          // kBool
  std::int64_t integer = 0;      // kInt
  bool int_reads_as_bool = false;  // kInt from YAML or HCL: non-zero reads as true
  double number = 0;             // kFloat
  std::vector<Value> list;       // kList
  std::map<std::string, Value> map;  // kMap; keys in byte order

  static Value Text(std::string text);
  static Value Bool(bool b);
  static Value Int(std::int64_t i, bool reads_as_bool = false);
  static Value Float(double d);
  static Value List(std::vector<Value> items = {});
  static Value Map();
  static Value DateTime(std::string text);

  bool IsNull() const { return kind == ValueKind::kNull; }
};

// "get a string": text itself, booleans "true"/"false", whole numbers in decimal, floating numbers
// as the shortest text that reads back the same (never in exponent form); everything else "".
std::string ReadAsText(const Value& value);
// "get a boolean": see the rules in value.cc; anything that does not convert is false.
bool ReadAsBool(const Value& value);
// The default printed form used by the configuration dump: lists as "[a b]", maps as
// "map[k:v ...]" in key order, texts unchanged.
std::string PrintedForm(const Value& value);

}  // namespace settings
