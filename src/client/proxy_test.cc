#include "client/proxy.h"

#include <gtest/gtest.h>

#include <map>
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
      // Without a port, the scheme's own.
      {"NoPortHttp", "http://proxy.example", {.url = "http://proxy.example:80"}},
      {"NoPortNoScheme", "proxy.example/", {.url = "http://proxy.example:80"}},
      {"NoPortHttps", "HTTPS://proxy.example", {.url = "https://proxy.example:443"}},
      {"NoPortSocks4", "socks4://proxy.example", {.url = "socks4://proxy.example:1080"}},
      {"NoPortSocks4a", "socks4a://proxy.example", {.url = "socks4a://proxy.example:1080"}},
      {"NoPortSocks5", "socks5://proxy.example", {.url = "socks5://proxy.example:1080"}},
      {"NoPortSocks5h", "socks5h://proxy.example", {.url = "socks5h://proxy.example:1080"}},
      {"NoPortIpv6", "http://[::1]", {.url = "http://[::1]:80"}},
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
       {.url = "http://proxy.example:80", .user = "proxy-user"}},
      {"EmptyPassword",
       "http://proxy-user:@proxy.example",
       {.url = "http://proxy.example:80", .user = "proxy-user", .password = ""}},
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
      // A "://" after the start is no scheme: the user information still starts the text.
      {"proxy-user:{pw}@127.0.0.1:3128/?see=http://wiki",
       R"(invalid proxy URL "xxxxx@127.0.0.1:3128/?see=http://wiki": unexpected text after the host)"},
      {"proxy-user:{pw}://@proxy.example:1",
       R"(invalid proxy URL "xxxxx@proxy.example:1": unexpected text after the host)"},
      // %00 would cut the user name or password short.
      {"http://proxy-user:{pw}%00x@proxy.example",
       R"(invalid proxy URL "http://xxxxx@proxy.example": malformed user information)"},
      {"http://proxy%00user:{pw}@proxy.example",
       R"(invalid proxy URL "http://xxxxx@proxy.example": malformed user information)"},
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
      // A fully qualified name, with its trailing ".", names the same hosts.
      {"api.example.", "https://api.example", true},
      {".example.com.", "https://api.example.com", true},
      {"api.example.:443", "https://api.example", true},
      {"api.example", "https://api.example.", true},
      {"api.example.:443", "https://api.example:8443", false},
      {".", "https://api.example", false},
  };
  for (const BypassCase& c : cases) {
    SCOPED_TRACE(c.no_proxy + " " + c.url);
    const base::Result<Url> url = ParseUrl(c.url);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(BypassesProxy(url.value(), c.no_proxy), c.direct);
  }
}

struct VariablesCase {
  std::string name;
  std::map<std::string, std::string> env;
  std::string https_proxy, no_proxy;
};

TEST(ProxyVariablesFromEnvironmentTest, Table) {
  const std::vector<VariablesCase> cases = {
      {"NothingSet", {}, "", ""},
      {"LowerCaseSpelling",
       {{"https_proxy", "http://b:3128"}, {"no_proxy", "y.example"}},
       "http://b:3128",
       "y.example"},
      {"UpperCaseFirst",
       {{"HTTPS_PROXY", "http://a:3128"},
        {"https_proxy", "http://b:3128"},
        {"NO_PROXY", "x.example"},
        {"no_proxy", "y.example"}},
       "http://a:3128",
       "x.example"},
      {"EmptyUpperCaseFallsBack",
       {{"HTTPS_PROXY", ""},
        {"https_proxy", "http://b:3128"},
        {"NO_PROXY", ""},
        {"no_proxy", " y.example , .z.example,,"}},
       "http://b:3128",
       " y.example , .z.example,,"},
      {"OtherVariablesIgnored",
       {{"ALL_PROXY", "http://all:1"}, {"all_proxy", "http://all:2"}, {"http_proxy", "http://h:3"}},
       "",
       ""},
  };
  for (const VariablesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxyVariables variables =
        ProxyVariablesFromEnvironment(environment::MapEnvironment(c.env));
    EXPECT_EQ(variables.https_proxy, c.https_proxy);
    EXPECT_EQ(variables.no_proxy, c.no_proxy);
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
