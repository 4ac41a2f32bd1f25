// The few URL readings that the client needs: the parts of a request URL, host comparison for
// redirects, and hiding user information in printed URLs.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace client {

struct Url {
  std::string scheme = {};  // lower case
  std::string host = {};    // lower case, without the brackets of an IPv6 literal
  std::string port = {};    // digits, or empty
};

// Splits an absolute URL. Fails, with `parse "TEXT": reason`, on a missing scheme, a control
// character, a malformed %-escape or a non-numeric port.
base::Result<Url> ParseUrl(std::string_view text);

// True when `host` is `parent` or a subdomain of it (both lower case).
bool IsDomainOrSubdomain(std::string_view host, std::string_view parent);

}  // namespace client
