// Whether bytes form one JSON value, checked as they stream past without keeping them: the reply
// decoder runs it first, so that its parser never meets a malformed or misplaced token, whose
// error text would copy the token (a long string several times over).
#pragma once

#include <string_view>
#include <vector>

namespace client {

// Where a JSON number stands after its characters so far; kDead once it cannot be one.
enum class NumberState { kStart, kMinus, kZero, kInt, kDot, kFrac, kE, kESign, kExp, kDead };

NumberState NextNumberState(NumberState state, char c);
// A number may end here.
bool IsWholeNumber(NumberState state);
// The characters that may follow one another in a number.
bool IsNumberChar(char c);

// Fed the bytes in order, tells whether they were exactly one JSON value (RFC 8259: strings of
// well-formed UTF-8 without control characters, escapes with paired surrogates) with only
// whitespace around it. It keeps one bit per open container and nothing of the text.
class JsonCheck {
 public:
  void Feed(std::string_view bytes);
  bool Done();

 private:
  enum class Mode {
    kValue,         // a value must come
    kValueOrClose,  // after '['
    kKeyOrClose,    // after '{'
    kKey,           // after ',' in an object
    kColon,         // after a key
    kAfterValue,    // ',', the container's end, or (at the top) nothing more
    kString,
    kEscape,
    kHex,
    kUtf8,
    kNumber,
    kLiteral,
  };

  bool Step(unsigned char c);
  bool StepStructure(unsigned char c);
  bool StartValue(unsigned char c);
  bool AfterValue(unsigned char c);
  bool StepString(unsigned char c);
  bool StepEscape(unsigned char c);
  bool StepHex(unsigned char c);
  bool StepUtf8(unsigned char c);
  bool StartUtf8(unsigned char c);
  bool EndString();

  bool ok_ = true;
  Mode mode_ = Mode::kValue;
  std::vector<bool> in_object_;  // one per open container, innermost last
  bool string_is_key_ = false;
  bool need_low_surrogate_ = false;
  int hex_left_ = 0;
  unsigned code_ = 0;
  int utf8_left_ = 0;
  unsigned char next_low_ = 0x80, next_high_ = 0xBF;  // the range of the next continuation byte
  NumberState number_ = NumberState::kStart;
  std::string_view literal_left_;
};

}  // namespace client
