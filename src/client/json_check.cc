/*
 * Checks JSON one byte at a time with a state machine whose whole position lives in members, so a
 * value may be split between `Feed` calls at any point, even inside an escape or a UTF-8
 * character. `Feed` hands each byte to `Step`, which picks a handler by `mode_`; the handler
 * accepts or refuses the byte and sets the mode for the next. `in_object_` is the stack of open
 * containers and decides what a comma or closing bracket means. The first refusal is final. `Done`
 * gives the verdict and belongs after the last `Feed`.
 */
#include "client/json_check.h"

#include "base/ascii.h"

namespace client {
namespace {

using base::IsAsciiDigit;

// JSON's whitespace, which is narrower than the ASCII space class.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// "-0.5e3" passes through kMinus, kZero, kDot, kFrac, kE and kExp.
NumberState NextNumberState(NumberState state, char c) {
  using N = NumberState;
  const bool digit = IsAsciiDigit(c);
  const bool e = c == 'e' || c == 'E';
  switch (state) {
    case N::kStart:
      return c == '-' ? N::kMinus : c == '0' ? N::kZero : digit ? N::kInt : N::kDead;
    case N::kMinus:
      return c == '0' ? N::kZero : digit ? N::kInt : N::kDead;
    case N::kZero:
    case N::kInt:
    case N::kFrac:
      // A leading zero takes no further digit, so "01" dies here while "10" stays in kInt.
      if (digit && state != N::kZero) return state;
      return c == '.' && state != N::kFrac ? N::kDot : e ? N::kE : N::kDead;
    case N::kDot:
      return digit ? N::kFrac : N::kDead;
    case N::kE:
      return c == '+' || c == '-' ? N::kESign : digit ? N::kExp : N::kDead;
    case N::kESign:
    case N::kExp:
      return digit ? N::kExp : N::kDead;
    default:
      return N::kDead;
  }
}

bool IsWholeNumber(NumberState state) {
  return state == NumberState::kZero || state == NumberState::kInt || state == NumberState::kFrac ||
         state == NumberState::kExp;
}

bool IsNumberChar(char c) {
  return IsAsciiDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

void JsonCheck::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!ok_) return;
    ok_ = Step(static_cast<unsigned char>(c));
  }
}

// A number has no closing byte of its own: after "12" the mode is still kNumber and is settled
// here, whereas "1." stays there and fails. Empty input fails too, still waiting in kValue, and
// "[1" fails on its open container.
bool JsonCheck::Done() {
  if (mode_ == Mode::kNumber && IsWholeNumber(number_)) mode_ = Mode::kAfterValue;
  return ok_ && mode_ == Mode::kAfterValue && in_object_.empty();
}

bool JsonCheck::Step(unsigned char c) {
  switch (mode_) {
    case Mode::kString:
      return StepString(c);
    case Mode::kEscape:
      return StepEscape(c);
    case Mode::kHex:
      return StepHex(c);
    case Mode::kUtf8:
      return StepUtf8(c);
    case Mode::kNumber:
      if (IsNumberChar(static_cast<char>(c))) {
        number_ = NextNumberState(number_, static_cast<char>(c));
        return number_ != NumberState::kDead;
      }
      // The byte that ends a number already belongs to what follows: in "[12]" the ']' ends the 12
      // and closes the array. The mode is set first because `AfterValue` replaces it on a comma.
      mode_ = Mode::kAfterValue;
      return IsWholeNumber(number_) && AfterValue(c);
    case Mode::kLiteral:
      if (literal_left_.empty() || static_cast<char>(c) != literal_left_.front()) return false;
      literal_left_.remove_prefix(1);
      if (literal_left_.empty()) mode_ = Mode::kAfterValue;
      return true;
    default:
      return IsSpace(c) || StepStructure(c);
  }
}

// A byte that is not whitespace, between tokens.
bool JsonCheck::StepStructure(unsigned char c) {
  switch (mode_) {
    // Only the byte after '[' may close the array at once; a comma leads to kValue instead, so
    // "[]" passes and "[1,]" does not.
    case Mode::kValueOrClose:
      if (c == ']') {
        in_object_.pop_back();
        mode_ = Mode::kAfterValue;
        return true;
      }
      return StartValue(c);
    case Mode::kKeyOrClose:
      if (c == '}') {
        in_object_.pop_back();
        mode_ = Mode::kAfterValue;
        return true;
      }
      [[fallthrough]];
    case Mode::kKey:
      if (c != '"') return false;
      string_is_key_ = true;
      mode_ = Mode::kString;
      return true;
    case Mode::kColon:
      mode_ = Mode::kValue;
      return c == ':';
    case Mode::kAfterValue:
      return AfterValue(c);
    default:
      return StartValue(c);
  }
}

bool JsonCheck::StartValue(unsigned char c) {
  if (c == '{' || c == '[') {
    in_object_.push_back(c == '{');
    mode_ = c == '{' ? Mode::kKeyOrClose : Mode::kValueOrClose;
    return true;
  }
  if (c == '"') {
    string_is_key_ = false;
    mode_ = Mode::kString;
    return true;
  }
  if (c == '-' || IsAsciiDigit(static_cast<char>(c))) {
    number_ = NextNumberState(NumberState::kStart, static_cast<char>(c));
    mode_ = Mode::kNumber;
    return true;
  }
  // The first letter selects the rest still to match; any other byte leaves it empty and is
  // refused.
  literal_left_ = c == 't' ? "rue" : c == 'f' ? "alse" : c == 'n' ? "ull" : "";
  mode_ = Mode::kLiteral;
  return !literal_left_.empty();
}

bool JsonCheck::AfterValue(unsigned char c) {
  // Whitespace that ends a number comes here straight from `Step`, without its whitespace test.
  if (IsSpace(c)) return true;
  if (in_object_.empty()) return false;  // one value and nothing after it
  const bool object = in_object_.back();
  if (c == ',') {
    mode_ = object ? Mode::kKey : Mode::kValue;
    return true;
  }
  if (c != (object ? '}' : ']')) return false;
  in_object_.pop_back();
  // The mode stays kAfterValue, since the closed container is itself a finished value of the one
  // around it.
  return true;
}

bool JsonCheck::StepString(unsigned char c) {
  // After a high surrogate even the closing quote is refused.
  if (need_low_surrogate_ && c != '\\') return false;
  if (c == '"') return EndString();
  if (c == '\\') {
    mode_ = Mode::kEscape;
    return true;
  }
  if (c < 0x20) return false;
  return c < 0x80 || StartUtf8(c);
}

bool JsonCheck::EndString() {
  mode_ = string_is_key_ ? Mode::kColon : Mode::kAfterValue;
  return true;
}

bool JsonCheck::StepEscape(unsigned char c) {
  if (need_low_surrogate_ && c != 'u') return false;
  if (c == 'u') {
    mode_ = Mode::kHex;
    hex_left_ = 4;
    code_ = 0;
    return true;
  }
  mode_ = Mode::kString;
  constexpr std::string_view kSimple = "\"\\/bfnrt";
  return kSimple.find(static_cast<char>(c)) != std::string_view::npos;
}

// The four hex digits of "\u"; a high surrogate must be followed by "\u" and a low one, and a low
// one must follow a high one.
bool JsonCheck::StepHex(unsigned char c) {
  const int value = base::AsciiHexValue(static_cast<char>(c));
  if (value < 0) return false;
  code_ = code_ * 16 + static_cast<unsigned>(value);
  if (--hex_left_ > 0) return true;
  mode_ = Mode::kString;
  const bool high = code_ >= 0xD800 && code_ <= 0xDBFF;
  const bool low = code_ >= 0xDC00 && code_ <= 0xDFFF;
  if (need_low_surrogate_) {
    need_low_surrogate_ = false;
    return low;
  }
  need_low_surrogate_ = high;
  return !low;
}

// The lead byte of a character of more than one byte: how many follow, and the range of the first
// of them (which rules out overlong forms, surrogates and code points above U+10FFFF).
bool JsonCheck::StartUtf8(unsigned char c) {
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    utf8_left_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    utf8_left_ = 2;
    // E0 9F BF would be an overlong U+07FF, and ED A0 80 the surrogate U+D800.
    if (c == 0xE0) next_low_ = 0xA0;
    if (c == 0xED) next_high_ = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    utf8_left_ = 3;
    if (c == 0xF0) next_low_ = 0x90;
    if (c == 0xF4) next_high_ = 0x8F;
  } else {
    return false;
  }
  mode_ = Mode::kUtf8;
  return true;
}

bool JsonCheck::StepUtf8(unsigned char c) {
  if (c < next_low_ || c > next_high_) return false;
  // The narrowed range holds for the first continuation byte only; later ones take the full 80 to
  // BF.
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (--utf8_left_ == 0) mode_ = Mode::kString;
  return true;
}

}  // namespace client
