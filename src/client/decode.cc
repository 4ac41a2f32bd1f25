#include "client/decode.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "client/json_check.h"

namespace client {
namespace {

using Json = nlohmann::json;

enum class Field { kNone, kTokenType, kExpiresIn, kAccessToken, kErrors };

// The longest name looked for: "access_token".
constexpr std::size_t kLongestName = 12;

// Letter case is ignored as Unicode simple case folding does it: besides ASCII, the Kelvin sign
// folds to 'k' and the long s to 's', the only other letters that fold onto those of our keys.
// Folding stops past the longest name looked for, so a long name costs no copy.
Field FieldOfKey(std::string_view key) {
  std::string folded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (folded.size() == kLongestName) return Field::kNone;
    const std::string_view rest = key.substr(i);
    if (rest.starts_with("\xE2\x84\xAA")) {
      folded += 'k';
      i += 2;
    } else if (rest.starts_with("\xC5\xBF")) {
      folded += 's';
      i += 1;
    } else {
      folded += base::AsciiLower(key[i]);
    }
  }
  if (folded == "token_type") return Field::kTokenType;
  if (folded == "expires_in") return Field::kExpiresIn;
  if (folded == "access_token") return Field::kAccessToken;
  if (folded == "errors") return Field::kErrors;
  return Field::kNone;
}

// The reply's bytes as the parser reads them, with each number that is not a plain integer of at
// most 20 characters (all that a signed 64-bit integer takes) replaced by the fraction "0.5" (and
// each malformed one, which JsonCheck has refused already, by a lone "-"). The parser then never
// holds a long number, never fails on one beyond the range of a double (1e400 is well-formed JSON),
// and never quotes one in an error text; what decoding makes of a number (an integer that fits
// "expires_in", or a value of the wrong type) is the same.
class ShortNumbers {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ShortNumbers() = default;  // the end
  explicit ShortNumbers(Blocks& body) : in_(body) { Refill(); }
  const char& operator*() const { return pending_[at_]; }
  ShortNumbers& operator++() {
    if (++at_ == pending_.size()) Refill();
    return *this;
  }
  bool operator==(const ShortNumbers& other) const { return AtEnd() == other.AtEnd(); }

 private:
  // The longest plain integer passed on as it came: "-9223372036854775808".
  static constexpr std::size_t kPlainLimit = 20;

  bool AtEnd() const { return at_ == pending_.size() && in_ == Blocks::Reader(); }

  // Takes the next byte, or the whole number that starts with it, into `pending_`.
  void Refill() {
    pending_.clear();
    at_ = 0;
    if (in_ == Blocks::Reader()) return;
    const char c = Take();
    if (in_string_ || c == '"' || !(c == '-' || base::IsAsciiDigit(c))) {
      Track(c);
      pending_ += c;
      return;
    }
    TakeNumber(c);
  }

  void TakeNumber(char first) {
    NumberState state = NextNumberState(NumberState::kStart, first);
    bool plain = true;
    std::size_t length = 1;
    pending_ += first;
    while (in_ != Blocks::Reader() && IsNumberChar(*in_)) {
      const char c = Take();
      state = NextNumberState(state, c);
      plain = plain && base::IsAsciiDigit(c);
      if (++length <= kPlainLimit) pending_ += c;
    }
    const bool complete = IsWholeNumber(state);
    if (!complete) {
      pending_ = "-";
    } else if (!plain || length > kPlainLimit) {
      pending_ = "0.5";
    }
  }

  // Follows strings, so that digits inside them are left alone.
  void Track(char c) {
    if (!in_string_) {
      in_string_ = c == '"';
    } else if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
    }
  }

  char Take() {
    const char c = *in_;
    ++in_;
    return c;
  }

  Blocks::Reader in_;
  std::string pending_;  // what the parser reads next, from `at_`
  std::size_t at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Walks the parser's events and stores what the top-level object's members give into `staged`,
// which the caller adopts only when the whole body parsed.
class ReplyHandler {
 public:
  ReplyHandler(Response staged, std::size_t value_limit)
      : staged_(std::move(staged)), values_left_(value_limit) {}

  Response& staged() { return staged_; }
  bool wrong_type() const { return wrong_type_; }
  bool top_level_rejected() const { return top_level_rejected_; }

  bool null() { return Scalar(Kind::kNull); }
  bool boolean(bool) { return Scalar(Kind::kOther); }
  bool number_integer(Json::number_integer_t value) {
    int_value_ = value;
    return Scalar(Kind::kInteger);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Scalar(Kind::kOther);
    }
    int_value_ = static_cast<std::int64_t>(value);
    return Scalar(Kind::kInteger);
  }
  // Fractions, exponents and integers beyond 64 bits all arrive here: none fits "expires_in".
  bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(Kind::kOther); }
  bool string(Json::string_t& value) {
    string_value_ = &value;
    return Scalar(Kind::kString);
  }
  bool binary(Json::binary_t&) { return Scalar(Kind::kOther); }
  bool start_object(std::size_t) { return Open(/*is_array=*/false); }
  bool start_array(std::size_t) { return Open(/*is_array=*/true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& name) {
    if (depth_ == 1 && top_is_object_) field_ = FieldOfKey(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Kind { kNull, kInteger, kString, kOther };

  // Counts one more value; false, which stops the parser, past the limit.
  bool Count() {
    if (values_left_ == 0) return false;
    --values_left_;
    return true;
  }

  bool Scalar(Kind kind) {
    if (!Count()) return false;
    if (depth_ == 0) {
      if (kind != Kind::kNull) top_level_rejected_ = true;
    } else if (depth_ == 1 && top_is_object_) {
      StoreMember(kind);
    } else if (depth_ == 2 && in_errors_) {
      // The parser is done with the string: taking it saves a copy of what may be most of the
      // reply.
      errors_.push_back(kind == Kind::kString ? std::move(*string_value_) : std::string());
      if (kind != Kind::kString && kind != Kind::kNull) wrong_type_ = true;
    }
    return true;
  }

  void StoreMember(Kind kind) {
    if (kind == Kind::kNull || field_ == Field::kNone) return;
    switch (field_) {
      case Field::kTokenType:
      case Field::kAccessToken:
        if (kind != Kind::kString) {
          wrong_type_ = true;
        } else if (field_ == Field::kTokenType) {
          staged_.TokenType = std::move(*string_value_);
        } else {
          staged_.AccessToken = std::move(*string_value_);
        }
        break;
      case Field::kExpiresIn:
        if (kind == Kind::kInteger) {
          staged_.ExpiresIn = int_value_;
        } else {
          wrong_type_ = true;
        }
        break;
      default:  // "errors" must be an array, which Open handles
        wrong_type_ = true;
        break;
    }
  }

  bool Open(bool is_array) {
    if (!Count()) return false;
    if (depth_ == 0) {
      if (is_array) {
        top_level_rejected_ = true;
      } else {
        top_is_object_ = true;
      }
    } else if (depth_ == 1 && top_is_object_) {
      if (field_ == Field::kErrors && is_array) {
        in_errors_ = true;
        errors_.clear();
      } else if (field_ != Field::kNone) {
        wrong_type_ = true;
      }
    } else if (depth_ == 2 && in_errors_) {
      errors_.emplace_back();
      wrong_type_ = true;
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    if (depth_ == 1 && in_errors_) {
      staged_.Errors = std::move(errors_);
      errors_.clear();
      in_errors_ = false;
    }
    return true;
  }

  Response staged_;
  std::size_t values_left_;
  int depth_ = 0;  // containers open around the next event
  bool top_is_object_ = false;
  bool top_level_rejected_ = false;
  bool wrong_type_ = false;
  Field field_ = Field::kNone;  // the field that the current top-level member fills
  bool in_errors_ = false;      // inside an "errors" array
  std::vector<std::string> errors_;
  std::int64_t int_value_ = 0;
  std::string* string_value_ = nullptr;  // the parser's own, ours to take
};

}  // namespace

Decoded DecodeResponse(Blocks body, std::size_t value_limit) {
  // The parser would skip a byte-order mark; a body is one JSON value with nothing before it.
  if (body.Prefix(3) == "\xEF\xBB\xBF") return {.ok = false};
  // Checked first, so that the parser never fails on a token: its error text would copy it.
  JsonCheck check;
  body.ForEachBlock([&check](std::string_view block) { check.Feed(block); });
  if (!check.Done()) return {.ok = false};
  ReplyHandler handler(Response{}, value_limit);
  if (!Json::sax_parse(ShortNumbers(body), ShortNumbers(), &handler, Json::input_format_t::json,
                       /*strict=*/true)) {
    return {.ok = false};
  }
  if (handler.top_level_rejected()) return {.ok = false};
  return {.response = std::move(handler.staged()), .ok = !handler.wrong_type()};
}

Decoded DecodeResponse(std::string_view body, std::size_t value_limit) {
  Blocks blocks;
  blocks.Append(body);
  return DecodeResponse(std::move(blocks), value_limit);
}

}  // namespace client
