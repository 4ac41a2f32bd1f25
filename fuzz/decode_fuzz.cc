// The reply decoder on any body: it never crashes, and a body that is not one JSON value (or is
// one of the wrong kind) leaves the record empty.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check.h"
#include "client/client.h"
#include "client/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const client::Response before;
  const client::Decoded result = client::DecodeResponse(body);
  const bool decoded = result.ok;
  const client::Response& response = result.response;

  const bool one_value = !body.starts_with("\xEF\xBB\xBF") && nlohmann::json::accept(body);
  if (!one_value) {
    fuzz::Check(!decoded, "a body that is not JSON decoded");
    fuzz::Check(response == before, "a body that is not JSON changed the record");
    return 0;
  }
  const nlohmann::json value = nlohmann::json::parse(body);
  if (!value.is_object() && !value.is_null()) {
    fuzz::Check(!decoded, "a body that is neither an object nor null decoded");
    fuzz::Check(response == before, "a body that is neither an object nor null changed the record");
  }
  if (value.is_null()) {
    fuzz::Check(decoded && response == before, "a null body is not an empty success");
  }
  return 0;
}
