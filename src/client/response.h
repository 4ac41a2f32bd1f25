// The record that every reply of the service is decoded into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client {

// Decoded from every reply of the service; fresh and empty for each reply.
struct Response {
  std::string TokenType = {};
  std::int64_t ExpiresIn = 0;
  std::string AccessToken = {};
  std::optional<std::vector<std::string>> Errors = {};  // absent unless the reply had "errors"

  bool operator==(const Response&) const = default;
};

}  // namespace client
