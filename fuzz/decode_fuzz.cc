// The reply decoder on any body: it never crashes, and a body that is not one JSON value (or is
// one of the wrong kind) leaves the record empty.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check.h"
#include "client/decode.h"
#include "client/json_check.h"
#include "client/response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const client::Response before;
  const client::Decoded result = client::DecodeResponse(body);
  const bool decoded = result.ok;
  const client::Response& response = result.response;

  // The library refuses numbers beyond the range of a double, which JSON allows and the decoder
  // takes: on such a body it is no judge.
  nlohmann::json value;
  bool one_value = !body.starts_with("\xEF\xBB\xBF");
  try {
    if (one_value) value = nlohmann::json::parse(body);
  } catch (const nlohmann::json::out_of_range&) {
    return 0;
  } catch (const nlohmann::json::parse_error&) {
    one_value = false;
  }
  // The library takes a NUL byte for the end of its input, so it accepts a value followed by one
  // and whatever comes after; JSON does not, nor does the decoder. There it is no judge either.
  if (one_value && body.find('\0') != std::string_view::npos) return 0;
  // The decoder's own check of the grammar, which runs before the library's parser, agrees with
  // the library on every other body.
  client::JsonCheck check;
  check.Feed(body);
  fuzz::Check(check.Done() == one_value, "the JSON check and the library disagree");
  if (!one_value) {
    fuzz::Check(!decoded, "a body that is not JSON decoded");
    fuzz::Check(response == before, "a body that is not JSON changed the record");
    return 0;
  }
  if (!value.is_object() && !value.is_null()) {
    fuzz::Check(!decoded, "a body that is neither an object nor null decoded");
    fuzz::Check(response == before, "a body that is neither an object nor null changed the record");
  }
  if (value.is_null()) {
    fuzz::Check(decoded && response == before, "a null body is not an empty success");
  }
  return 0;
}
