#include "settings/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace settings {
namespace {

struct FloatCase {
  double number;
  std::string_view text;
};

TEST(FloatTextTest, ShortestRoundTripInPositionalNotation) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {8.0, "8"},
      {8.10, "8.1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      // Both 17-digit forms read back; the one nearer the exact value (...567168) is taken.
      {12345678901234567890.0, "12345678901234567000"},
      {1e-7, "0.0000001"},
      {-1.5e-10, "-0.00000000015"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatText(c.number), c.text);
  }
}

TEST(FloatTextTest, ExtremesStayPositionalAndReadBack) {
  const double max = std::numeric_limits<double>::max();
  const std::string big = FloatText(max);
  EXPECT_EQ(big.size(), 309u);
  EXPECT_EQ(big.substr(0, 17), "17976931348623157");
  EXPECT_EQ(big.find_first_not_of('0', 17), std::string::npos);
  EXPECT_EQ(std::strtod(big.c_str(), nullptr), max);

  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::string small = FloatText(tiny);
  EXPECT_EQ(small, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(std::strtod(small.c_str(), nullptr), tiny);
}

struct ReadingCase {
  std::string_view name;
  Value value;
  std::string_view text;
  bool boolean;
};

TEST(ReadingTest, TextAndBooleanOfEveryKind) {
  Value map = Value::Map();
  map.map["a"] = Value::Text("1");
  const ReadingCase cases[] = {
      {"null", Value(), "", false},
      {"text 1", Value::Text("1"), "1", true},
      {"text t", Value::Text("t"), "t", true},
      {"text T", Value::Text("T"), "T", true},
      {"text TRUE", Value::Text("TRUE"), "TRUE", true},
      {"text true", Value::Text("true"), "true", true},
      {"text True", Value::Text("True"), "True", true},
      {"text tRUE", Value::Text("tRUE"), "tRUE", false},
      {"text yes", Value::Text("yes"), "yes", false},
      {"text on", Value::Text("on"), "on", false},
      {"text 2", Value::Text("2"), "2", false},
      {"text empty", Value::Text(""), "", false},
      {"text blank true", Value::Text(" true"), " true", false},
      {"bool true", Value::Bool(true), "true", true},
      {"bool false", Value::Bool(false), "false", false},
      {"int from yaml", Value::Int(-42, true), "-42", true},
      {"int zero from yaml", Value::Int(0, true), "0", false},
      {"int from toml", Value::Int(1), "1", false},
      {"int min", Value::Int(std::numeric_limits<std::int64_t>::min(), true),
       "-9223372036854775808", true},
      {"float one", Value::Float(1.0), "1", false},
      {"date", Value::DateTime("1979-05-27"), "1979-05-27", false},
      {"list", Value::List({Value::Text("1")}), "", false},
      {"map", map, "", false},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAsText(c.value), c.text);
    EXPECT_EQ(ReadAsBool(c.value), c.boolean);
  }
}

TEST(PrintedFormTest, NestedListsAndMapsInKeyOrder) {
  Value inner = Value::Map();
  inner.map["z"] = Value::Int(1);
  inner.map["a"] = Value::List({Value::Text("x y"), Value::Bool(false), Value()});
  Value outer = Value::Map();
  outer.map["m"] = inner;
  outer.map["f"] = Value::Float(1e21);
  outer.map["d"] = Value::DateTime("07:32:00");
  outer.map["e"] = Value::List();
  outer.map["n"] = Value();
  EXPECT_EQ(PrintedForm(outer),
            "map[d:07:32:00 e:[] f:1000000000000000000000 m:map[a:[x y false ] z:1] n:]");
  EXPECT_EQ(PrintedForm(Value::Text("plain")), "plain");
  EXPECT_EQ(PrintedForm(Value()), "");
}

}  // namespace
}  // namespace settings
