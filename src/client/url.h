// URLs as the client reads them: the one splitter of an authority, which the request URL reader
// and the proxy reader share; host comparison for redirects; and the one masker of user
// information in every URL or proxy variable that the program prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace client {

// The length of the scheme when `text` begins with `[A-Za-z][A-Za-z0-9+.-]*` and a ':', else 0.
// A "://" further on is no scheme.
std::size_t SchemeLength(std::string_view text);

// The parts of an authority "[user_info@]host[:port]", as views into it. The user information
// runs to the last "@"; a host in brackets (an IPv6 literal) ends at its "]", any other host at
// its first ":", since only a bracketed host may hold one.
struct Authority {
  std::optional<std::string_view> user_info = {};
  std::string_view host = {};  // without the brackets
  bool bracketed = false;
  std::string_view after_host = {};  // "" or ":PORT" when well formed; each reader checks it
};

// Splits an authority; nullopt for a "[" without its "]".
std::optional<Authority> SplitAuthority(std::string_view authority);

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

// `text` as it may be printed: everything between a leading "scheme://" (or the start, without
// one) and the last "@" is shown as "xxxxx". The last "@" of the whole text, not only of the
// authority: a password with an unescaped "/", "?" or "#" in it stays hidden too, at the price of
// hiding what comes before an "@" in a path or query. Nothing to hide (no "@", or nothing before
// it) leaves the text unchanged.
std::string MaskUrlUserInfo(std::string_view text);
// A setting's value as the dumps show it: masked as MaskUrlUserInfo does when it is a URL (it
// starts with a scheme and "://") or when what would be its user information holds a ":" (a
// password); any other text, such as an e-mail address or "git@host:path", unchanged.
std::string MaskUrlValue(std::string_view value);
// The part of `text` that MaskUrlUserInfo hides, as a view into it; empty when none.
std::string_view UrlUserInfo(std::string_view text);

}  // namespace client
