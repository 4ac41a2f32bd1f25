#include "client/url.h"

#include <algorithm>

#include "base/ascii.h"

namespace client {

std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !base::IsAsciiAlpha(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() &&
         (base::IsAsciiAlnum(text[n]) || text[n] == '+' || text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  return n < text.size() && text[n] == ':' ? n : 0;
}

std::optional<Authority> SplitAuthority(std::string_view authority) {
  Authority parts;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.user_info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(1, close - 1);
    parts.bracketed = true;
    parts.after_host = authority.substr(close + 1);
  } else {
    const std::size_t colon = std::min(authority.find(':'), authority.size());
    parts.host = authority.substr(0, colon);
    parts.after_host = authority.substr(colon);
  }
  return parts;
}

base::Result<Url> ParseUrl(std::string_view text) {
  const std::string masked = MaskUrlUserInfo(text);
  const auto failure = [&masked](std::string_view reason) {
    return base::Errorf("parse \"{}\": {}", masked, reason);
  };
  // A piece of `text` quoted in a message, shown as "xxxxx" where the masker hides it.
  const auto quoted = [text, &masked](std::string_view piece) {
    const bool hidden =
        masked != text && static_cast<std::size_t>(piece.data() - text.data()) < text.rfind('@');
    return "\"" + std::string(hidden ? "xxxxx" : piece) + "\"";
  };
  if (std::any_of(text.begin(), text.end(), base::IsAsciiControl)) {
    return failure("invalid control character in URL");
  }
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || !base::IsAsciiHexDigit(text[i + 1]) ||
        !base::IsAsciiHexDigit(text[i + 2])) {
      return failure("invalid URL escape " + quoted(text.substr(i, 3)));
    }
  }
  const std::size_t scheme_length = SchemeLength(text);
  if (scheme_length == 0) return failure("missing protocol scheme");
  Url url{.scheme = base::AsciiLower(text.substr(0, scheme_length))};
  std::string_view rest = text.substr(scheme_length + 1);
  if (!rest.starts_with("//")) return url;
  rest.remove_prefix(2);
  const std::optional<Authority> authority =
      SplitAuthority(rest.substr(0, rest.find_first_of("/?#")));
  if (!authority) return failure("missing ']' in host");
  const std::string_view after = authority->after_host;
  const std::string_view port = after.empty() ? after : after.substr(1);
  if ((!after.empty() && after[0] != ':') ||
      !std::all_of(port.begin(), port.end(), base::IsAsciiDigit)) {
    return failure("invalid port " + quoted(after) + " after host");
  }
  url.host = base::AsciiLower(authority->host);
  url.port = std::string(port);
  return url;
}

bool IsDomainOrSubdomain(std::string_view host, std::string_view parent) {
  if (host == parent) return true;
  // An IPv6 literal has no subdomains.
  if (host.find_first_of(":%") != std::string_view::npos) return false;
  return host.size() > parent.size() + 1 && host.ends_with(parent) &&
         host[host.size() - parent.size() - 1] == '.';
}

std::string MaskUrlValue(std::string_view value) {
  const std::size_t scheme_length = SchemeLength(value);
  const bool url = scheme_length != 0 && value.substr(scheme_length, 3) == "://";
  if (!url && UrlUserInfo(value).find(':') == std::string_view::npos) return std::string(value);
  return MaskUrlUserInfo(value);
}

std::string_view UrlUserInfo(std::string_view text) {
  const std::size_t scheme_length = SchemeLength(text);
  const std::size_t start =
      scheme_length != 0 && text.substr(scheme_length, 3) == "://" ? scheme_length + 3 : 0;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at <= start) return text.substr(0, 0);
  return text.substr(start, at - start);
}

std::string MaskUrlUserInfo(std::string_view text) {
  const std::string_view user_info = UrlUserInfo(text);
  if (user_info.empty()) return std::string(text);
  const std::size_t start = static_cast<std::size_t>(user_info.data() - text.data());
  return std::string(text.substr(0, start)) + "xxxxx" +
         std::string(text.substr(start + user_info.size()));
}

}  // namespace client
