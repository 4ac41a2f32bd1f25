#include "client/url.h"

#include <cctype>

#include "base/ascii.h"
#include "client/client.h"

namespace client {
namespace {

bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The length of the scheme at the start of `text` when a ':' follows it, else 0.
std::size_t SchemeLength(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsSchemeChar(text[n], n == 0)) ++n;
  return n < text.size() && text[n] == ':' ? n : 0;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

base::Result<Url> ParseUrl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return base::Errorf("parse \"{}\": invalid control character in URL", MaskUrlUserInfo(text));
    }
  }
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
      return base::Errorf("parse \"{}\": invalid URL escape \"{}\"", MaskUrlUserInfo(text),
                          text.substr(i, 3));
    }
  }
  const std::size_t scheme_length = SchemeLength(text);
  if (scheme_length == 0) {
    return base::Errorf("parse \"{}\": missing protocol scheme", MaskUrlUserInfo(text));
  }
  Url url{.scheme = base::AsciiLower(text.substr(0, scheme_length))};
  std::string_view rest = text.substr(scheme_length + 1);
  if (!rest.starts_with("//")) return url;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return base::Errorf("parse \"{}\": missing ']' in host", MaskUrlUserInfo(text));
    }
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      return base::Errorf("parse \"{}\": invalid port \"{}\" after host", MaskUrlUserInfo(text),
                          after);
    }
    port = after.empty() ? after : after.substr(1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (const char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return base::Errorf("parse \"{}\": invalid port \":{}\" after host", MaskUrlUserInfo(text),
                          port);
    }
  }
  url.host = base::AsciiLower(host);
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

std::string_view UrlUserInfo(std::string_view value) {
  const std::size_t scheme_length = SchemeLength(value);
  if (scheme_length == 0 || value.substr(scheme_length, 3) != "://") return value.substr(0, 0);
  const std::size_t start = scheme_length + 3;
  const std::size_t end = value.find_first_of("/?#", start);
  const std::string_view authority = value.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return value.substr(0, 0);
  return authority.substr(0, at);
}

std::string MaskUrlUserInfo(std::string_view value) {
  const std::string_view user_info = UrlUserInfo(value);
  if (user_info.empty()) return std::string(value);
  const std::size_t start = static_cast<std::size_t>(user_info.data() - value.data());
  std::string masked(value.substr(0, start));
  masked += "xxxxx";
  masked += value.substr(start + user_info.size());
  return masked;
}

}  // namespace client
