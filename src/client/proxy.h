// The proxy of the service requests: reading HTTPS_PROXY and NO_PROXY, and deciding for each
// request URL whether it goes through the proxy. Pure functions of the environment given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/url.h"
#include "environment/environment.h"

namespace client {

// The variables as the environment gives them: HTTPS_PROXY, or https_proxy when that is empty,
// and NO_PROXY, or no_proxy when that is empty. ALL_PROXY and http_proxy play no part.
struct ProxyVariables {
  std::string https_proxy = {};
  std::string no_proxy = {};
};
ProxyVariables ProxyVariablesFromEnvironment(const environment::Environment& env);

// A proxy to connect through: its URL without user information, as libcurl takes it, and the
// user name and password apart, %-escapes decoded.
struct Proxy {
  std::string url;  // "scheme://host:port", IPv6 hosts in brackets
  std::optional<std::string> user = {};
  std::optional<std::string> password = {};

  bool operator==(const Proxy&) const = default;
};

// Reads a proxy URL: an optional leading "scheme://" (http, the default, https, socks4, socks4a,
// socks5 or socks5h, in any letter case), optional user information "user[:password]@" (%-escapes
// decoded, %00 refused), a host name, IPv4 address or bracketed IPv6 address, an optional port
// from 1 to 65535 and at most a "/" after it. Without a port, the scheme's own: 80 for http, 443
// for https, 1080 for the socks schemes. Fails with `invalid proxy URL "TEXT": reason`, where TEXT
// is masked by MaskUrlUserInfo.
base::Result<Proxy> ParseProxy(std::string_view text);

// True when a request to `target` goes without the proxy: its host is localhost (or below it) or
// a loopback address, or an entry of `no_proxy` names it. Entries are separated by commas, blanks
// around them ignored: "*" alone names every host; a host name names itself and every host below
// it (written with or without a leading "." or "*.", or a trailing "."); an IP address or a CIDR
// range names the addresses that the URL writes literally; an entry may end in ":PORT", which must
// then equal the URL's port (443 when it has none). Letter case is ignored.
bool BypassesProxy(const Url& target, std::string_view no_proxy);

// The proxy for a request to `target`: nullopt to connect directly (no proxy set, or bypassed).
// Fails as ParseProxy does when the proxy would be used.
base::Result<std::optional<Proxy>> ProxyFor(const Url& target, const ProxyVariables& variables);

}  // namespace client
