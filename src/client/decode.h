// Reply bodies of the service into Response records.
#pragma once

#include <cstddef>
#include <string_view>

#include "client/blocks.h"
#include "client/response.h"

namespace client {

struct Decoded {
  Response response = {};  // a fresh record with what decoding stored
  bool ok = true;          // false when decoding failed
};

// Far more values than any reply of the service holds; few enough that decoding a reply costs
// little more memory than the reply itself.
inline constexpr std::size_t kValueLimit = 100'000;

// Decodes `body` into a fresh Response. The body must be one JSON value; an object fills the
// fields whose keys match "token_type", "expires_in", "access_token" and "errors" with letter
// case ignored, the last matching member winning.
// Failures:
// - a body that is not exactly one JSON value, whose value is neither an object nor null, or that
//   holds more than `value_limit` values (objects, arrays and scalars at any depth), sets nothing;
// - a member of the wrong type leaves its field unchanged while the others are still stored; an
//   "errors" element that is not a string takes its place in the list as an empty text.
// null members (and null "errors" elements, as empty texts) are not failures.
// The reply's blocks are freed as the parser passes them, so that what the parser keeps of a long
// value takes the place of the bytes it came from.
Decoded DecodeResponse(Blocks body, std::size_t value_limit = kValueLimit);
Decoded DecodeResponse(std::string_view body, std::size_t value_limit = kValueLimit);

}  // namespace client
