#include "client/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace client {
namespace {

struct MaskCase {
  std::string_view value, shown;
};
// Request URLs, clone URLs and proxy variables, however malformed: nothing of "s3cr3t" shows.
constexpr MaskCase kMaskCases[] = {
    {"https://user:s3cr3t@git.example/team/app.git", "https://xxxxx@git.example/team/app.git"},
    {"https://s3cr3t@git.example", "https://xxxxx@git.example"},
    {"git+https://u:s3cr3t@host/x", "git+https://xxxxx@host/x"},
    {"https://u:s3@cr3t@host:8443/x?y=1", "https://xxxxx@host:8443/x?y=1"},  // the last "@" ends it
    {"ssh://git@host/x.git", "ssh://xxxxx@host/x.git"},
    {"SOCKS5H://u:s3cr3t@[::1]:1080", "SOCKS5H://xxxxx@[::1]:1080"},
    // Without a leading scheme the user information starts the text.
    {"u:s3cr3t@host/x", "xxxxx@host/x"},
    {"u:s3cr3t@127.0.0.1:3128/?see=http://wiki", "xxxxx@127.0.0.1:3128/?see=http://wiki"},
    {"u:s3cr3t://@host:1", "xxxxx@host:1"},  // "://" further on is no scheme
    {"1https://s3cr3t@h", "xxxxx@h"},        // a scheme starts with a letter
    {"ht_tp://s3cr3t@h", "xxxxx@h"},
    // A password with an unescaped "/", "?" or "#" stays hidden; so does a path before an "@".
    {"http://u:s3cr3t/x@host:3128", "http://xxxxx@host:3128"},
    {"http://u:s3#cr3t@host", "http://xxxxx@host"},
    {"https://host/team/a@b.git", "https://xxxxx@b.git"},
    // Nothing to hide.
    {"https://@host/x", "https://@host/x"},
    {"@host", "@host"},
    {"https://host/x", "https://host/x"},
    {"host:3128", "host:3128"},
    {"", ""},
};

// The dumps mask URLs alone: an e-mail address or an scp-like address is a user's name.
TEST(MaskUrlValueTest, OnlyUrlsAreMasked) {
  const MaskCase cases[] = {
      {"https://user:s3cr3t@git.example/team/app.git", "https://xxxxx@git.example/team/app.git"},
      {"bot@example.com", "bot@example.com"},
      {"git@git.example:team/app.git", "git@git.example:team/app.git"},
      {"u:s3cr3t@host:1", "xxxxx@host:1"},  // no scheme, but a password
      {"u:s3cr3t://@host:1", "xxxxx@host:1"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MaskUrlValue(c.value), c.shown);
  }
}

TEST(MaskUrlUserInfoTest, Table) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MaskUrlUserInfo(c.value), c.shown);
  }
}

struct AuthorityCase {
  std::string_view text;
  std::optional<Authority> want;
};

TEST(SplitAuthorityTest, Table) {
  const AuthorityCase cases[] = {
      {"host", Authority{.host = "host"}},
      {"", Authority{}},
      {"host:3128", Authority{.host = "host", .after_host = ":3128"}},
      {"host:", Authority{.host = "host", .after_host = ":"}},
      {"host:1:2", Authority{.host = "host", .after_host = ":1:2"}},  // a name holds no ":"
      {"u:p@host:1", Authority{.user_info = "u:p", .host = "host", .after_host = ":1"}},
      {"u@x:p@host", Authority{.user_info = "u@x:p", .host = "host"}},  // up to the last "@"
      {"@host", Authority{.user_info = "", .host = "host"}},
      {"[::1]:99", Authority{.host = "::1", .bracketed = true, .after_host = ":99"}},
      {"u@[fe80::1%25e]", Authority{.user_info = "u", .host = "fe80::1%25e", .bracketed = true}},
      {"[::1]x", Authority{.host = "::1", .bracketed = true, .after_host = "x"}},
      {"[::1", std::nullopt},
      {"u@[::1:3128", std::nullopt},
  };
  for (const AuthorityCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Authority> got = SplitAuthority(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->user_info, c.want->user_info);
    EXPECT_EQ(got->host, c.want->host);
    EXPECT_EQ(got->bracketed, c.want->bracketed);
    EXPECT_EQ(got->after_host, c.want->after_host);
  }
}

TEST(ParseUrlTest, SplitsSchemeHostAndPort) {
  const base::Result<Url> url = ParseUrl("HTTPS://u:p@API.Example:8443/api/v1/x?y#z");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value().scheme, "https");
  EXPECT_EQ(url.value().host, "api.example");
  EXPECT_EQ(url.value().port, "8443");

  const base::Result<Url> v6 = ParseUrl("https://[::1]:99/x");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6.value().host, "::1");
  EXPECT_EQ(v6.value().port, "99");
}

struct BadUrlCase {
  std::string_view url, error;
};
constexpr BadUrlCase kBadUrlCases[] = {
    {"api.example/api/v1", "parse \"api.example/api/v1\": missing protocol scheme"},
    {"https://host:80a/x", "parse \"https://host:80a/x\": invalid port \":80a\" after host"},
    {"https://host/%zz", "parse \"https://host/%zz\": invalid URL escape \"%zz\""},
    {"https://host/a%2", "parse \"https://host/a%2\": invalid URL escape \"%2\""},
    {"https://host/a\nb", "parse \"https://host/a\nb\": invalid control character in URL"},
    {"https://u:pw@host:x/", "parse \"https://xxxxx@host:x/\": invalid port \":x\" after host"},
    // A quoted piece where the masker hides it is hidden too.
    {"https://u:p%zzw@host/", "parse \"https://xxxxx@host/\": invalid URL escape \"xxxxx\""},
    {"http://u:pw#x@host:3128",
     "parse \"http://xxxxx@host:3128\": invalid port \"xxxxx\" after host"},
    {"https://host:1:2/", "parse \"https://host:1:2/\": invalid port \":1:2\" after host"},
    {"https://[::1]x/", "parse \"https://[::1]x/\": invalid port \"x\" after host"},
    {"https://[::1/", "parse \"https://[::1/\": missing ']' in host"},
    {"https://u:pw@[::1/", "parse \"https://xxxxx@[::1/\": missing ']' in host"},
};

TEST(ParseUrlTest, RejectsWhatCannotBeARequestUrl) {
  for (const BadUrlCase& c : kBadUrlCases) {
    SCOPED_TRACE(c.url);
    const base::Result<Url> url = ParseUrl(c.url);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().message, c.error);
  }
}

TEST(IsDomainOrSubdomainTest, Table) {
  EXPECT_TRUE(IsDomainOrSubdomain("api.example", "api.example"));
  EXPECT_TRUE(IsDomainOrSubdomain("eu.api.example", "api.example"));
  EXPECT_FALSE(IsDomainOrSubdomain("evilapi.example", "api.example"));
  EXPECT_FALSE(IsDomainOrSubdomain("example", "api.example"));
  EXPECT_FALSE(IsDomainOrSubdomain("other.example", "api.example"));
  EXPECT_FALSE(IsDomainOrSubdomain("fe80::1", "::1"));
}

}  // namespace
}  // namespace client
