#include "client/proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client {
namespace {

// Every case that holds a password uses this one, so a table can check that no message shows it.
constexpr std::string_view kCanary = "CANARY-proxy-3e5f";

std::string WithCanary(std::string text) {
  for (std::size_t at = text.find("{pw}"); at != std::string::npos; at = text.find("{pw}")) {
    text.replace(at, 4, kCanary);
  }
  return text;
}

struct ParseCase {
  std::string name;
  std::string text;  // "{pw}" stands for the canary
  Proxy want;
};

TEST(ParseProxyTest, ReadsWellFormedVariables) {
  const std::vector<ParseCase> cases = {
      {"HostAndPort", "http://proxy.example:3128", {.url = "http://proxy.example:3128"}},
      {"NoScheme", "127.0.0.1:3128", {.url = "http://127.0.0.1:3128"}},
      {"TrailingSlash", "http://proxy.example:3128/", {.url = "http://proxy.example:3128"}},
      {"NoPort", "https://proxy.example", {.url = "https://proxy.example"}},
      {"SchemeInUpperCase",
       "SOCKS5H://proxy.example:1080",
       {.url = "socks5h://proxy.example:1080"}},
      {"Ipv6", "http://[::1]:3128", {.url = "http://[::1]:3128"}},
      {"Credentials",
       "http://proxy-user:{pw}@proxy.example:3128",
       {.url = "http://proxy.example:3128", .user = "proxy-user", .password = "{pw}"}},
      {"EscapedCredentials",
       "http://us%40er:p%23w%2Fx%20y@proxy.example:3128",
       {.url = "http://proxy.example:3128", .user = "us@er", .password = "p#w/x y"}},
      {"UserAlone",
       "http://proxy-user@proxy.example",
       {.url = "http://proxy.example", .user = "proxy-user"}},
      {"EmptyPassword",
       "http://proxy-user:@proxy.example",
       {.url = "http://proxy.example", .user = "proxy-user", .password = ""}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<Proxy> proxy = ParseProxy(WithCanary(c.text));
    ASSERT_TRUE(proxy.ok()) << proxy.error().message;
    Proxy want = c.want;
    if (want.password) want.password = WithCanary(*want.password);
    EXPECT_EQ(proxy.value(), want);
  }
}

struct MalformedCase {
  std::string text;   // "{pw}" stands for the canary
  std::string error;  // the whole message
};

// The message quotes the variable with its user information shown as "xxxxx", whatever is wrong
// with it: the canary password never appears.
TEST(ParseProxyTest, RefusesMalformedVariablesWithoutShowingThePassword) {
  using namespace std::string_literals;
  const std::vector<MalformedCase> cases = {
      {"http://proxy-user:{pw}#x@proxy.example:3128",
       R"(invalid proxy URL "http://xxxxx@proxy.example:3128": unexpected text after the host)"},
      {"http://proxy-user:{pw}/x@proxy.example:3128",
       R"(invalid proxy URL "http://xxxxx@proxy.example:3128": unexpected text after the host)"},
      {"http://proxy-user:{pw} x@proxy.example:3128",
       R"(invalid proxy URL "http://xxxxx@proxy.example:3128": malformed user information)"},
      {"http://proxy-user:{pw}%zz@proxy.example",
       R"(invalid proxy URL "http://xxxxx@proxy.example": malformed user information)"},
      {"http://proxy-user@x:{pw}@proxy.example",
       R"(invalid proxy URL "http://xxxxx@proxy.example": malformed user information)"},
      {"http://proxy-user:{pw}@proxy.example:31x8",
       R"(invalid proxy URL "http://xxxxx@proxy.example:31x8": bad port)"},
      {"http://proxy-user:{pw}@proxy.example:65536",
       R"(invalid proxy URL "http://xxxxx@proxy.example:65536": bad port)"},
      {"proxy.example:0", R"(invalid proxy URL "proxy.example:0": bad port)"},
      {"http://proxy.example:", R"(invalid proxy URL "http://proxy.example:": bad port)"},
      {"ftp://proxy-user:{pw}@proxy.example",
       R"(invalid proxy URL "ftp://xxxxx@proxy.example": unknown scheme)"},
      {"http://proxy-user:{pw}@:3128", R"(invalid proxy URL "http://xxxxx@:3128": malformed host)"},
      {"http://proxy example:3128",
       R"(invalid proxy URL "http://proxy example:3128": malformed host)"},
      {"http://proxy-user:{pw}@proxy.example/x",
       R"(invalid proxy URL "http://xxxxx@proxy.example/x": unexpected text after the host)"},
      {"http://[::1:3128", R"(invalid proxy URL "http://[::1:3128": malformed host)"},
      // The address ends at the NUL for the C library; the whole text must be an address.
      {"http://[::\0\x31]:3128"s, "invalid proxy URL \"http://[::\0\x31]:3128\": malformed host"s},
      {"proxy-user:{pw}@proxy.example:x", R"(invalid proxy URL "xxxxx@proxy.example:x": bad port)"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Result<Proxy> proxy = ParseProxy(WithCanary(c.text));
    ASSERT_FALSE(proxy.ok());
    EXPECT_EQ(proxy.error().message, c.error);
    EXPECT_EQ(proxy.error().message.find(kCanary), std::string::npos);
  }
}

struct BypassCase {
  std::string no_proxy;
  std::string url;
  bool direct;
};

TEST(BypassesProxyTest, Table) {
  const std::vector<BypassCase> cases = {
      {"", "https://api.example", false},
      // Loopback is always reached directly.
      {"", "https://localhost:8443", true},
      {"", "https://sub.localhost", true},
      {"", "https://127.1.2.3", true},
      {"", "https://[::1]:8443", true},
      {"", "https://[::ffff:127.0.0.1]", true},
      {"", "https://[::2]", false},
      {"*", "https://api.example", true},
      {"a.example, *", "https://api.example", true},
      {"*.example.com", "https://api.example.com", true},
      // A host name names itself and every host below it, however it is written.
      {"example.com", "https://example.com", true},
      {"example.com", "https://api.example.com", true},
      {".example.com", "https://example.com", true},
      {".example.com", "https://api.example.com", true},
      {"*.example.com", "https://example.com", true},
      {"example.com", "https://notexample.com", false},
      {"example.com", "https://example.com.evil", false},
      {"EXAMPLE.com", "https://Api.Example.COM", true},
      {" a.example ,\texample.com ", "https://api.example.com", true},
      {",,", "https://api.example", false},
      // An entry's port must equal the URL's, 443 when it has none.
      {"api.example:443", "https://api.example", true},
      {"api.example:8443", "https://api.example", false},
      {"api.example:8443", "https://api.example:8443", true},
      // Addresses and ranges match addresses written in the URL, not names.
      {"10.1.2.3", "https://10.1.2.3", true},
      {"10.0.0.0/8", "https://10.200.0.1", true},
      {"10.0.0.0/8", "https://11.0.0.1", false},
      {"10.0.0.0/8", "https://ten.example", false},
      {"192.168.0.0/16:8443", "https://192.168.4.4:8443", true},
      {"192.168.0.0/16:8443", "https://192.168.4.4", false},
      {"fd00::/8", "https://[fd12::1]", true},
      {"fd00::/8", "https://[fe12::1]", false},
      {"[fd00::1]:8443", "https://[fd00::1]:8443", true},
      {"2001:db8::1", "https://[2001:db8:0::1]", true},
      {"10.0.0.0/33", "https://10.0.0.1", false},
  };
  for (const BypassCase& c : cases) {
    SCOPED_TRACE(c.no_proxy + " " + c.url);
    const base::Result<Url> url = ParseUrl(c.url);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(BypassesProxy(url.value(), c.no_proxy), c.direct);
  }
}

TEST(ProxyForTest, ParsesOnlyAProxyInUse) {
  const Url target = ParseUrl("https://api.example/x").value();
  const Url loopback = ParseUrl("https://127.0.0.1/x").value();
  const ProxyVariables malformed = {.https_proxy = "http://u:p w@proxy.example"};
  EXPECT_FALSE(ProxyFor(target, malformed).ok());
  ASSERT_TRUE(ProxyFor(loopback, malformed).ok());
  EXPECT_EQ(ProxyFor(loopback, malformed).value(), std::nullopt);
  const base::Result<std::optional<Proxy>> none = ProxyFor(target, {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), std::nullopt);
  const base::Result<std::optional<Proxy>> used =
      ProxyFor(target, {.https_proxy = "proxy.example:3128", .no_proxy = "other.example"});
  ASSERT_TRUE(used.ok());
  EXPECT_EQ(used.value(), Proxy{.url = "http://proxy.example:3128"});
}

}  // namespace
}  // namespace client
