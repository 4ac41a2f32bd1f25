// YAML through yaml-cpp's event parser: the tree is built directly from the events, and scalars
// are resolved here (plain booleans, numbers and nulls; everything else, quoted or plain, is text).
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "settings/readers/parsers.h"
#include "settings/readers/yaml_library.h"

namespace settings::readers {
namespace {

// yaml-cpp's tags for plain and quoted scalars without an explicit tag, and the explicit "!!str".
constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kQuotedTag = "!";
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// Lets the parser read the text in place.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

bool AllOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
using base::IsAsciiDigit;
using base::IsAsciiHexDigit;
bool IsOct(char c) { return c >= '0' && c <= '7'; }
bool IsBin(char c) { return c == '0' || c == '1'; }

// A whole number, or nullopt when `s` is not written as one. A number outside the signed 64-bit
// range stays text, exactly as written.
std::optional<Value> ResolveInt(std::string_view s) {
  int base = 10;
  std::string_view digits = s;
  bool negative = false;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    digits = s.substr(2);
    if (!AllOf(digits, base == 16 ? IsAsciiHexDigit : base == 8 ? IsOct : IsBin))
      return std::nullopt;
  } else {
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (!AllOf(digits, IsAsciiDigit)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  if (r.ec != std::errc() || magnitude > limit) return Value::Text(std::string(s));
  const std::int64_t number =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return Value::Int(number, /*reads_as_bool=*/true);
}

// [-+]? ( "." digits | digits ( "." digits? )? ) ( [eE] [-+]? digits )?
bool LooksLikeFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && IsAsciiDigit(s[i])) ++i, ++int_digits;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && (!dot || frac_digits == 0)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<Value> ResolveFloat(std::string_view s) {
  for (std::string_view inf : {".inf", ".Inf", ".INF"}) {
    if (s == inf || (s.size() == 5 && s[0] == '+' && s.substr(1) == inf)) {
      return Value::Float(std::numeric_limits<double>::infinity());
    }
    if (s.size() == 5 && s[0] == '-' && s.substr(1) == inf) {
      return Value::Float(-std::numeric_limits<double>::infinity());
    }
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return Value::Float(std::numeric_limits<double>::quiet_NaN());
  }
  if (!LooksLikeFloat(s)) return std::nullopt;
  std::string_view digits = s;
  if (digits[0] == '+') digits.remove_prefix(1);
  double number = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Too large or too small for a double: kept as written.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    return Value::Text(std::string(s));
  }
  return Value::Float(number);
}

Value ResolvePlain(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
  if (std::optional<Value> v = ResolveInt(s)) return std::move(*v);
  if (std::optional<Value> v = ResolveFloat(s)) return std::move(*v);
  return Value::Text(s);
}

Value ResolveScalar(std::string_view tag, const std::string& s) {
  if (tag == kQuotedTag || tag == kStrTag) return Value::Text(s);
  // Any other explicit tag resolves like a plain scalar, nulls included.
  if (tag != kPlainTag && (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL")) {
    return Value();
  }
  return ResolvePlain(s);
}

// A copied text costs one value more for each this many bytes. A value with its map entry takes
// about 230 bytes, so a text is charged well above its weight: within the budget, copies take at
// most 64 MiB, and a tree that is all copies stays small enough to be copied and printed again by
// the configuration dump.
constexpr size_t kCopiedBytesPerValue = 64;

// The values of a tree and the bytes of its texts, keys included.
struct Weight {
  size_t values = 0;
  size_t bytes = 0;
};

void Weigh(const Value& v, Weight& weight) {
  ++weight.values;
  weight.bytes += v.text.size();
  for (const Value& item : v.list) Weigh(item, weight);
  for (const auto& [key, item] : v.map) {
    weight.bytes += key.size();
    Weigh(item, weight);
  }
}

// What a copy of `v` costs the budget.
size_t CopyCost(const Value& v) {
  Weight weight;
  Weigh(v, weight);
  return weight.values + weight.bytes / kCopiedBytesPerValue;
}

// Builds the first document. Errors are recorded and later events ignored, since an event
// handler has no other way to stop the parser.
class TreeBuilder : public YAML::EventHandler {
 public:
  // Anchored nodes are copied only when the text can hold an alias at all. Every value made or
  // copied for the tree, an anchor or an alias is spent from one budget of `max_values`, and every
  // copied text by its bytes too, so neither a dense file, nor nested aliases, nor many aliases of
  // one long text can blow up.
  TreeBuilder(bool keep_anchors, size_t max_values)
      : keep_anchors_(keep_anchors), budget_(max_values) {}

  base::Result<Value> Finish() && {
    if (!error_.empty()) return base::Error{error_};
    if (!root_ || root_->IsNull()) return Value::Map();  // empty document
    return std::move(*root_);
  }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    if (ExpectingKey()) return SetKey("", false, anchor);
    if (!Spend(1)) return;
    Add(Value(), anchor);
  }

  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    if (Failed()) return;
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return Fail("alias to an unknown anchor");
    if (!Spend(it->second.cost)) return;
    if (ExpectingKey()) {
      const Value& key = it->second.value;
      if (key.kind == ValueKind::kList || key.kind == ValueKind::kMap) {
        return Fail("a list or map used as a key");
      }
      return SetKey(key.kind == ValueKind::kText ? key.text : ReadAsText(key), false, 0);
    }
    Add(it->second.value, 0);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    if (ExpectingKey()) return SetKey(value, tag == kPlainTag && value == "<<", anchor);
    if (!Spend(1)) return;
    Add(ResolveScalar(tag, value), anchor);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(Value::List(), anchor);
  }
  void OnSequenceEnd() override { Close(); }

  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(Value::Map(), anchor);
  }
  void OnMapEnd() override {
    if (Failed() || stack_.empty()) return;
    ApplyMerges(stack_.back());
    Close();
  }

 private:
  struct Frame {
    Value value;  // kList or kMap
    YAML::anchor_t anchor = 0;
    std::string key;  // maps: the key whose value comes next
    bool has_key = false;
    bool key_is_merge = false;
    std::vector<Value> merges;  // values of "<<" keys, merged when the map ends
  };

  bool Failed() const { return !error_.empty(); }
  void Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  bool ExpectingKey() const {
    return !Failed() && !stack_.empty() && stack_.back().value.IsMap() && !stack_.back().has_key;
  }

  void SetKey(std::string key, bool is_merge, YAML::anchor_t anchor) {
    if (anchor != 0) Remember(anchor, Value::Text(key));
    base::AsciiLowerInPlace(key);
    Frame& top = stack_.back();
    top.key = std::move(key);
    top.has_key = true;
    top.key_is_merge = is_merge;
  }

  bool Spend(size_t nodes) {
    if (Failed()) return false;
    if (nodes > budget_) {
      Fail("yaml: too many values or too much text copied through aliases");
      return false;
    }
    budget_ -= nodes;
    return true;
  }

  void Remember(YAML::anchor_t anchor, const Value& value) {
    if (!keep_anchors_ || Failed()) return;
    const size_t cost = CopyCost(value);
    if (!Spend(cost)) return;
    anchors_.insert_or_assign(anchor, Anchored{value, cost});
  }

  void Open(Value container, YAML::anchor_t anchor) {
    if (Failed()) return;
    if (ExpectingKey()) return Fail("a list or map used as a key");
    if (stack_.size() + 1 > static_cast<size_t>(kMaxDepth)) {
      return Fail("nested too deeply");
    }
    if (!Spend(1)) return;
    Frame frame;
    frame.value = std::move(container);
    frame.anchor = anchor;
    stack_.push_back(std::move(frame));
  }

  void Close() {
    if (Failed() || stack_.empty()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Add(std::move(frame.value), frame.anchor);
  }

  void Add(Value value, YAML::anchor_t anchor) {
    if (Failed()) return;
    if (anchor != 0) Remember(anchor, value);
    if (stack_.empty()) {
      if (!root_) root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.value.kind == ValueKind::kList) {
      top.value.list.push_back(std::move(value));
      return;
    }
    if (top.key_is_merge && IsMergeSource(value)) {
      top.merges.push_back(std::move(value));
    } else {
      top.value.map.insert_or_assign(std::move(top.key), std::move(value));
    }
    top.key.clear();
    top.has_key = false;
  }

  static bool IsMergeSource(const Value& v) {
    if (v.IsMap()) return true;
    if (v.kind != ValueKind::kList) return false;
    for (const Value& item : v.list) {
      if (!item.IsMap()) return false;
    }
    return true;
  }

  // Keys written in the map win over merged ones; among merged maps the earlier one wins.
  static void ApplyMerges(Frame& frame) {
    for (Value& merge : frame.merges) {
      if (merge.IsMap()) {
        frame.value.map.merge(merge.map);
        continue;
      }
      for (Value& source : merge.list) frame.value.map.merge(source.map);
    }
    frame.merges.clear();
  }

  struct Anchored {
    Value value;
    size_t cost;  // CopyCost(value), spent again by each alias
  };

  bool keep_anchors_;
  size_t budget_;
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::string error_;
};

}  // namespace

base::Result<Value> ParseYaml(std::string_view text, std::size_t max_values) {
  StartYamlLibrary();
  ViewBuf buf(text);
  std::istream in(&buf);
  const bool may_alias = text.find('*') != std::string_view::npos;
  TreeBuilder builder(may_alias, max_values);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    return base::Errorf("yaml: {}", e.what());
  }
  return std::move(builder).Finish();
}

}  // namespace settings::readers
