// Tests only: a value tree written out with its kinds, so one string compares a whole tree, and
// the loop over a reader's table of cases.
// Texts "quoted" (\n and \" escaped), whole numbers i:7 (ib:7 when they read as booleans),
// floating numbers f:8.1, dates and times dt:..., lists [a, b], maps {k: v, k2: v2}.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "settings/readers/formats.h"
#include "settings/value.h"

namespace settings {

inline std::string Describe(const Value& v) {
  switch (v.kind) {
    case ValueKind::kNull:
      return "null";
    case ValueKind::kText: {
      std::string out = "\"";
      for (char c : v.text) {
        if (c == '\n') {
          out += "\\n";
        } else if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else {
          out += c;
        }
      }
      return out + "\"";
    }
    case ValueKind::kBool:
      return v.boolean ? "true" : "false";
    case ValueKind::kInt:
      return (v.int_reads_as_bool ? "ib:" : "i:") + std::to_string(v.integer);
    case ValueKind::kFloat:
      return "f:" + FloatText(v.number);
    case ValueKind::kDateTime:
      return "dt:" + v.text;
    case ValueKind::kList: {
      std::string out = "[";
      for (size_t i = 0; i < v.list.size(); ++i) out += (i ? ", " : "") + Describe(v.list[i]);
      return out + "]";
    }
    case ValueKind::kMap: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : v.map) {
        out += (first ? "" : ", ") + key + ": " + Describe(item);
        first = false;
      }
      return out + "}";
    }
  }
  return "?";
}

// The parsed file described, or "error".
inline std::string DescribeParse(std::string_view format, std::string_view text) {
  const base::Result<Value> parsed = ParseConfig(format, text);
  return parsed.ok() ? Describe(parsed.value()) : "error";
}

// One row of a reader's table: a file's text and the Describe() of what it reads, or "error".
struct ReaderCase {
  std::string_view name;
  std::string_view text;
  std::string_view want;
};

// Checks every row read as `format`, naming the row in failures.
inline void ExpectReads(std::string_view format, std::span<const ReaderCase> cases) {
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeParse(format, c.text), c.want);
  }
}

}  // namespace settings
