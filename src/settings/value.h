// The value tree of the settings store and its readings as text and boolean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace settings {

enum class ValueKind { kNull, kText, kBool, kInt, kFloat, kList, kMap, kDateTime };

// The deepest nesting of lists and maps a tree may have (the top-level map is level 1). Readers
// refuse deeper input, so walks of a tree may recurse.
inline constexpr int kMaxDepth = 1000;
// The most values (scalars, lists and maps, copies through YAML aliases included) a tree from one
// file may hold, counting each "." of a map key as the map it becomes in all settings. A value
// takes about 150 bytes and its map entry about 80 more, so a tree stays within a few hundred
// megabytes whatever the file (a 64 MiB list of zeros would otherwise take about 5 GB).
inline constexpr std::size_t kMaxValues = std::size_t{1} << 20;

struct Value {
  ValueKind kind = ValueKind::kNull;
  std::string text;                  // kText; kDateTime in its written form
  bool boolean = false;              // kBool
  std::int64_t integer = 0;          // kInt
  bool int_reads_as_bool = false;    // kInt from YAML or HCL: non-zero reads as true
  double number = 0;                 // kFloat
  std::vector<Value> list;           // kList
  std::map<std::string, Value> map;  // kMap; keys in byte order

  static Value Text(std::string text);
  static Value Bool(bool b);
  static Value Int(std::int64_t i, bool reads_as_bool = false);
  static Value Float(double d);
  static Value List(std::vector<Value> items = {});
  static Value Map();
  static Value DateTime(std::string text);

  bool IsNull() const { return kind == ValueKind::kNull; }
  bool IsMap() const { return kind == ValueKind::kMap; }
};

// "get a string": text itself, booleans "true"/"false", whole numbers in decimal, floating numbers
// as the shortest text that reads back the same (never in exponent form), dates and times in
// their written form; null, lists and maps "".
std::string ReadAsText(const Value& value);
// "get a boolean": booleans themselves; texts "1", "t", "T", "TRUE", "true", "True"; whole
// numbers from YAML or HCL when not zero. Everything else is false.
bool ReadAsBool(const Value& value);
// The printed form used by the configuration dump: texts unchanged, null "", lists as "[a b]",
// maps as "map[k:v ...]" in key order, numbers as ReadAsText.
std::string PrintedForm(const Value& value);

// A floating number as the shortest decimal text that reads back as the same number, in
// positional notation ("8", "8.1", "1000000000000000000000", "0.0000001"); "+Inf", "-Inf", "NaN".
std::string FloatText(double d);

}  // namespace settings
