// JSON through nlohmann's SAX interface, building the tree directly. Every number is a floating
// number.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

// Containers are built in place: an opened list or map is put into its parent at once, and the
// stack keeps pointers to them (stable, since a parent only grows again after its child closed).
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t max_values) : max_values_(max_values) {}

  using Json = nlohmann::json;

  base::Result<Value> Finish(bool parsed) && {
    if (!error_.empty()) return base::Error{error_};
    if (!parsed || !has_root_) return base::Errorf("json: not a JSON document");
    return std::move(root_);
  }

  bool null() { return Slot() != nullptr; }
  bool boolean(bool b) {
    Value* v = Slot();
    if (v == nullptr) return false;
    v->kind = ValueKind::kBool;
    v->boolean = b;
    return true;
  }
  bool number_integer(Json::number_integer_t n) { return Number(static_cast<double>(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return Number(static_cast<double>(n)); }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return Number(n); }
  bool string(Json::string_t& s) {
    Value* v = Slot();
    if (v == nullptr) return false;
    v->kind = ValueKind::kText;
    v->text = std::move(s);
    return true;
  }
  bool binary(Json::binary_t&) { return Fail("binary values are not JSON text"); }

  bool start_object(std::size_t) { return Open(ValueKind::kMap); }
  bool key(Json::string_t& k) {
    base::AsciiLowerInPlace(k);
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(ValueKind::kList); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool Number(double n) {
    Value* v = Slot();
    if (v == nullptr) return false;
    v->kind = ValueKind::kFloat;
    v->number = n;
    return true;
  }

  bool Open(ValueKind kind) {
    if (stack_.size() + 1 > static_cast<size_t>(kMaxDepth)) return Fail("json: nested too deeply");
    Value* added = Slot();
    if (added == nullptr) return false;
    added->kind = kind;
    stack_.push_back(added);
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

  // A null value made in the open container (under the last key for a map), for the caller to
  // fill in; values are built where they stay rather than moved there. nullptr (and the parse
  // fails) past max_values values.
  Value* Slot() {
    if (++values_ > max_values_) {
      Fail("json: too many values");
      return nullptr;
    }
    if (stack_.empty()) {
      has_root_ = true;
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.kind == ValueKind::kList) return &top.list.emplace_back();
    auto [it, inserted] = top.map.try_emplace(std::move(key_));
    if (!inserted) it->second = Value();
    return &it->second;
  }

  std::vector<Value*> stack_;
  std::string key_;  // the key whose value comes next
  Value root_;
  bool has_root_ = false;
  std::size_t values_ = 0;
  std::size_t max_values_;
  std::string error_;
};

}  // namespace

base::Result<Value> ParseJson(std::string_view text, std::size_t max_values) {
  TreeBuilder builder(max_values);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, /*strict=*/true,
                                       /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return base::Errorf("json: {}", e.what());
  }
  return std::move(builder).Finish(parsed);
}

}  // namespace settings::readers
