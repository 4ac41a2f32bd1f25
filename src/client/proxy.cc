#include "client/proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/ascii.h"

namespace client {
namespace {

// The schemes a proxy may have, with the port of each when the URL names none.
struct ProxyScheme {
  std::string_view name;
  std::string_view port;
};
constexpr ProxyScheme kProxySchemes[] = {{"http", "80"},     {"https", "443"},
                                         {"socks4", "1080"}, {"socks4a", "1080"},
                                         {"socks5", "1080"}, {"socks5h", "1080"}};

// The first of the two variables that is set and not empty.
std::string EitherVariable(const environment::Environment& env, std::string_view upper,
                           std::string_view lower) {
  std::string value = env.Get(upper).value_or("");
  return value.empty() ? env.Get(lower).value_or("") : value;
}

// A user name or password as written in a URL, decoded; nullopt when a character needs escaping,
// an escape is malformed or stands for NUL (which would cut the text short for libcurl).
std::optional<std::string> DecodeUserInfoPart(std::string_view text) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:";
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = base::AsciiHexValue(text[i + 1]);
      const int low = base::AsciiHexValue(text[i + 2]);
      if (high < 0 || low < 0 || high + low == 0) return std::nullopt;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (base::IsAsciiAlnum(c) || kAllowed.find(c) != std::string_view::npos) {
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

// An entry of NO_PROXY as its name and its port, if it has one: "[v6]:port" and "name:port" as an
// authority splits; a bare IPv6 address, with several colons, is a name alone. nullopt for an
// entry that names no host (user information, text after a bracketed name).
struct NoProxyEntry {
  std::string_view name;
  std::optional<std::string_view> port = {};
};

std::optional<NoProxyEntry> SplitEntry(std::string_view entry) {
  if (entry.find('@') != std::string_view::npos) return std::nullopt;
  if (!entry.starts_with('[') && entry.find(':') != entry.rfind(':')) return NoProxyEntry{entry};
  const std::optional<Authority> authority = SplitAuthority(entry);
  if (!authority) return std::nullopt;
  const std::string_view after = authority->after_host;
  if (after.empty()) return NoProxyEntry{authority->host};
  if (after[0] != ':') return std::nullopt;
  return NoProxyEntry{authority->host, after.substr(1)};
}

// Whether `host` is an address within the range "address/bits".
bool InCidrRange(std::string_view range, std::string_view host) {
  const std::size_t slash = range.find('/');
  const std::string_view bits_text = range.substr(slash + 1);
  int bits = -1;
  const auto [end, error] =
      std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
  const std::optional<IpAddress> network = ParseIp(range.substr(0, slash));
  const std::optional<IpAddress> address = ParseIp(host);
  return error == std::errc() && end == bits_text.data() + bits_text.size() && network && address &&
         bits >= 0 && bits <= (network->v6 ? 128 : 32) && InRange(*address, *network, bits);
}

// Whether one entry of NO_PROXY names the host and port.
bool EntryMatches(std::string_view text, std::string_view host, std::string_view port) {
  const std::optional<NoProxyEntry> entry = SplitEntry(text);
  if (!entry || (entry->port && *entry->port != port)) return false;
  std::string_view name = entry->name;
  if (name.find('/') != std::string_view::npos) return InCidrRange(name, host);
  if (const std::optional<IpAddress> network = ParseIp(name)) {
    const std::optional<IpAddress> address = ParseIp(host);
    return address && InRange(*address, *network, network->v6 ? 128 : 32);
  }
  if (name.starts_with("*.")) {
    name.remove_prefix(2);
  } else if (name.starts_with('.')) {
    name.remove_prefix(1);
  }
  // A fully qualified name ends in a "."; the host is compared without it too.
  if (name.ends_with('.')) name.remove_suffix(1);
  return !name.empty() && IsDomainOrSubdomain(host, base::AsciiLower(name));
}

base::Error InvalidProxy(std::string_view text, std::string_view reason) {
  return base::Errorf("invalid proxy URL \"{}\": {}", MaskUrlUserInfo(text), reason);
}

// The scheme at the start of a proxy variable, with the rest after its "://"; http when none.
base::Result<const ProxyScheme*> ReadScheme(std::string_view text, std::string_view& rest) {
  const std::size_t length = SchemeLength(text);
  if (length == 0 || text.substr(length, 3) != "://") return &kProxySchemes[0];
  const std::string name = base::AsciiLower(text.substr(0, length));
  const auto known = std::find_if(std::begin(kProxySchemes), std::end(kProxySchemes),
                                  [&name](const ProxyScheme& s) { return s.name == name; });
  if (known == std::end(kProxySchemes)) return InvalidProxy(text, "unknown scheme");
  rest.remove_prefix(length + 3);
  return &*known;
}

// The user name and password of "user[:password]", decoded.
base::Status ReadUserInfo(std::string_view text, std::string_view userinfo, Proxy& proxy) {
  const std::size_t colon = userinfo.find(':');
  proxy.user = DecodeUserInfoPart(userinfo.substr(0, colon));
  if (colon != std::string_view::npos) {
    proxy.password = DecodeUserInfoPart(userinfo.substr(colon + 1));
    if (!proxy.password) return InvalidProxy(text, "malformed user information");
  }
  if (!proxy.user) return InvalidProxy(text, "malformed user information");
  return {};
}

bool IsWellFormedHost(const Authority& authority) {
  const std::string_view host = authority.host;
  if (authority.bracketed) {
    const std::optional<IpAddress> ip = ParseIp(host);
    return ip && ip->v6;
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return base::IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// The port of ":PORT" (1 to 65535), or `fallback` when `after` is empty.
std::optional<std::string_view> ReadPort(std::string_view after, std::string_view fallback) {
  if (after.empty()) return fallback;
  const std::string_view digits = after.substr(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (after[0] != ':' || digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size() || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return digits;
}

}  // namespace

ProxyVariables ProxyVariablesFromEnvironment(const environment::Environment& env) {
  return {.https_proxy = EitherVariable(env, "HTTPS_PROXY", "https_proxy"),
          .no_proxy = EitherVariable(env, "NO_PROXY", "no_proxy")};
}

base::Result<Proxy> ParseProxy(std::string_view text) {
  std::string_view rest = text;
  const base::Result<const ProxyScheme*> scheme = ReadScheme(text, rest);
  if (!scheme.ok()) return scheme.error();
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view tail =
      authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (!tail.empty() && tail != "/") return InvalidProxy(text, "unexpected text after the host");
  const std::optional<Authority> authority = SplitAuthority(rest.substr(0, authority_end));
  if (!authority) return InvalidProxy(text, "malformed host");

  Proxy proxy;
  if (authority->user_info) {
    if (const base::Status read = ReadUserInfo(text, *authority->user_info, proxy); !read.ok()) {
      return read.error();
    }
  }
  if (!IsWellFormedHost(*authority)) return InvalidProxy(text, "malformed host");
  const std::optional<std::string_view> port =
      ReadPort(authority->after_host, scheme.value()->port);
  if (!port) return InvalidProxy(text, "bad port");
  const bool bracketed = authority->bracketed;
  proxy.url = fmt::format("{}://{}{}{}:{}", scheme.value()->name, bracketed ? "[" : "",
                          authority->host, bracketed ? "]" : "", *port);
  return proxy;
}

bool BypassesProxy(const Url& target, std::string_view no_proxy) {
  std::string host = base::AsciiLower(target.host);
  if (host.ends_with('.')) host.pop_back();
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
