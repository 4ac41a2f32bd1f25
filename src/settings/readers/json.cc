// JSON through nlohmann's SAX interface, building the tree directly. Every number is a floating
// number.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/config_file.h"
#include "settings/readers/formats.h"

namespace settings::readers {
namespace {

class TreeBuilder {
 public:
  using Json = nlohmann::json;

  base::Result<Value> Finish(bool parsed) && {
    if (!error_.empty()) return base::Error{error_};
    if (!parsed || !root_) return base::Errorf("json: not a JSON document");
    return std::move(*root_);
  }

  bool null() { return Add(Value()); }
  bool boolean(bool b) { return Add(Value::Bool(b)); }
  bool number_integer(Json::number_integer_t n) {
    return Add(Value::Float(static_cast<double>(n)));
  }
  bool number_unsigned(Json::number_unsigned_t n) {
    return Add(Value::Float(static_cast<double>(n)));
  }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return Add(Value::Float(n)); }
  bool string(Json::string_t& s) { return Add(Value::Text(std::move(s))); }
  bool binary(Json::binary_t&) { return Fail("binary values are not JSON text"); }

  bool start_object(std::size_t) { return Open(Value::Map()); }
  bool key(Json::string_t& k) {
    LowerCaseInPlace(k);
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value::List()); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool Open(Value container) {
    if (stack_.size() + 1 > static_cast<size_t>(kMaxDepth)) return Fail("json: nested too deeply");
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }

  bool Close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return Add(std::move(done));
  }

  bool Add(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Value& top = stack_.back();
    if (top.kind == ValueKind::kList) {
      top.list.push_back(std::move(value));
    } else {
      top.map.insert_or_assign(std::move(keys_.back()), std::move(value));
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;  // per open container: the key whose value comes next
  std::optional<Value> root_;
  std::string error_;
};

}  // namespace

base::Result<Value> ParseJson(std::string_view text) {
  TreeBuilder builder;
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
