#include "client/proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <charconv>
#include <cstdlib>

#include "base/ascii.h"

namespace client {
namespace {

constexpr std::string_view kProxySchemes[] = {"http",    "https",  "socks4",
                                              "socks4a", "socks5", "socks5h"};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The first of the two variables that is set and not empty.
std::string EnvEither(const char* upper, const char* lower) {
  std::string value = Env(upper);
  return value.empty() ? Env(lower) : value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A user name or password as written in a URL, decoded; nullopt when a character needs escaping
// or an escape is malformed.
std::optional<std::string> DecodeUserInfoPart(std::string_view text) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:";
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (IsAlnum(c) || kAllowed.find(c) != std::string_view::npos) {
      decoded += c;
    } else {
      return std::nullopt;
    }
  }
  return decoded;
}

// An IP address in network byte order; IPv4 in the first four bytes.
struct IpAddress {
  bool v6 = false;
  std::array<unsigned char, 16> bytes = {};
};

std::optional<IpAddress> ParseIp(std::string_view text) {
  // inet_pton reads a C string: a NUL inside would let it judge only the text before it.
  if (text.empty() || text.size() > 45 ||
      text.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string terminated(text);
  IpAddress address;
  if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

// Whether the first `bits` bits of the two addresses agree (same family only).
bool InRange(const IpAddress& address, const IpAddress& network, int bits) {
  if (address.v6 != network.v6) return false;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((address.bytes[i / 8] & mask) != (network.bytes[i / 8] & mask)) return false;
  }
  return true;
}

bool IsLoopback(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const std::optional<IpAddress> ip = ParseIp(host);
  if (!ip) return false;
  if (!ip->v6) return ip->bytes[0] == 127;
  static const IpAddress kOne = *ParseIp("::1");
  static const IpAddress kMapped = *ParseIp("::ffff:127.0.0.0");
  return InRange(*ip, kOne, 128) || InRange(*ip, kMapped, 104);
}

// Whether one entry of NO_PROXY names the host and port.
bool EntryMatches(std::string_view entry, std::string_view host, std::string_view port) {
  std::string_view name = entry;
  std::optional<std::string_view> entry_port;
  if (name.starts_with('[')) {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = name.substr(close + 1);
    name = name.substr(1, close - 1);
    if (after.starts_with(':')) {
      entry_port = after.substr(1);
    } else if (!after.empty()) {
      return false;
    }
  } else if (const std::size_t colon = name.find(':');
             colon != std::string_view::npos &&
             name.find(':', colon + 1) == std::string_view::npos) {
    entry_port = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  if (entry_port && *entry_port != port) return false;

  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    const std::string_view bits_text = name.substr(slash + 1);
    int bits = -1;
    const auto [end, error] =
        std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
    const std::optional<IpAddress> network = ParseIp(name.substr(0, slash));
    const std::optional<IpAddress> address = ParseIp(host);
    if (error != std::errc() || end != bits_text.data() + bits_text.size() || !network ||
        !address || bits < 0 || bits > (network->v6 ? 128 : 32)) {
      return false;
    }
    return InRange(*address, *network, bits);
  }
  if (const std::optional<IpAddress> network = ParseIp(name)) {
    const std::optional<IpAddress> address = ParseIp(host);
    return address && InRange(*address, *network, network->v6 ? 128 : 32);
  }
  if (name.starts_with("*.")) {
    name.remove_prefix(2);
  } else if (name.starts_with('.')) {
    name.remove_prefix(1);
  }
  if (name.empty()) return false;
  const std::string lower = base::AsciiLower(name);
  return host == lower || (host.size() > lower.size() && host.ends_with(lower) &&
                           host[host.size() - lower.size() - 1] == '.');
}

base::Error InvalidProxy(std::string_view text, std::string_view reason) {
  return base::Errorf("invalid proxy URL \"{}\": {}", MaskProxyText(text), reason);
}

}  // namespace

ProxyVariables ProxyVariablesFromEnvironment() {
  return {.https_proxy = EnvEither("HTTPS_PROXY", "https_proxy"),
          .no_proxy = EnvEither("NO_PROXY", "no_proxy")};
}

std::string MaskProxyText(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + "xxxxx" + std::string(text.substr(at));
}

base::Result<Proxy> ParseProxy(std::string_view text) {
  std::string_view rest = text;
  std::string scheme = "http";
  if (const std::size_t end = rest.find("://"); end != std::string_view::npos) {
    scheme = base::AsciiLower(rest.substr(0, end));
    rest.remove_prefix(end + 3);
    bool known = false;
    for (std::string_view candidate : kProxySchemes) known = known || candidate == scheme;
    if (!known) return InvalidProxy(text, "unknown scheme");
  }
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view tail =
      authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  std::string_view authority = rest.substr(0, authority_end);
  if (!tail.empty() && tail != "/") return InvalidProxy(text, "unexpected text after the host");

  Proxy proxy;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const std::size_t colon = userinfo.find(':');
    proxy.user = DecodeUserInfoPart(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) {
      proxy.password = DecodeUserInfoPart(userinfo.substr(colon + 1));
      if (!proxy.password) return InvalidProxy(text, "malformed user information");
    }
    if (!proxy.user) return InvalidProxy(text, "malformed user information");
  }

  std::string host;
  std::string_view after_host;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return InvalidProxy(text, "malformed host");
    const std::string_view inside = authority.substr(1, close - 1);
    const std::optional<IpAddress> ip = ParseIp(inside);
    if (!ip || !ip->v6) return InvalidProxy(text, "malformed host");
    host = "[" + std::string(inside) + "]";
    after_host = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    if (name.empty()) return InvalidProxy(text, "malformed host");
    for (char c : name) {
      if (!IsAlnum(c) && c != '-' && c != '.' && c != '_') {
        return InvalidProxy(text, "malformed host");
      }
    }
    host = std::string(name);
    after_host = colon == std::string_view::npos ? "" : authority.substr(colon);
  }
  std::string port;
  if (!after_host.empty()) {
    const std::string_view digits = after_host.substr(1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (after_host[0] != ':' || digits.empty() || error != std::errc() ||
        end != digits.data() + digits.size() || value < 1 || value > 65535) {
      return InvalidProxy(text, "bad port");
    }
    port = ":" + std::string(digits);
  }
  proxy.url = scheme + "://" + host + port;
  return proxy;
}

bool BypassesProxy(const Url& target, std::string_view no_proxy) {
  const std::string host = base::AsciiLower(target.host);
  if (IsLoopback(host)) return true;
  const std::string_view port = target.port.empty() ? std::string_view("443") : target.port;
  for (std::size_t start = 0; start <= no_proxy.size();) {
    std::size_t end = no_proxy.find(',', start);
    if (end == std::string_view::npos) end = no_proxy.size();
    const std::string_view entry = base::TrimSpace(no_proxy.substr(start, end - start));
    if (entry == "*") return true;
    if (!entry.empty() && EntryMatches(entry, host, port)) return true;
    start = end + 1;
  }
  return false;
}

base::Result<std::optional<Proxy>> ProxyFor(const Url& target, const ProxyVariables& variables) {
  if (variables.https_proxy.empty() || BypassesProxy(target, variables.no_proxy)) {
    return std::optional<Proxy>();
  }
  base::Result<Proxy> proxy = ParseProxy(variables.https_proxy);
  if (!proxy.ok()) return proxy.error();
  return std::optional<Proxy>(proxy.value());
}

}  // namespace client
