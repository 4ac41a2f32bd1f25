#include "client/url.h"

#include <gtest/gtest.h>

#include <string_view>

#include "client/client.h"

namespace client {
namespace {

struct MaskCase {
  std::string_view value, shown;
};
constexpr MaskCase kMaskCases[] = {
    {"https://user:s3cr3t@git.example/team/app.git", "https://xxxxx@git.example/team/app.git"},
    {"https://t0ken@git.example", "https://xxxxx@git.example"},
    {"git+https://u:p@host/x", "git+https://xxxxx@host/x"},
    {"https://u:p@ss@host:8443/x?y=1", "https://xxxxx@host:8443/x?y=1"},  // the last "@" ends it
    {"https://host/team/a@b.git", "https://host/team/a@b.git"},           // "@" after the authority
    {"https://host?x=a@b", "https://host?x=a@b"},
    {"https://host#a@b", "https://host#a@b"},
    {"https://@host/x", "https://@host/x"},  // nothing to hide
    {"https://host/x", "https://host/x"},
    {"user:pass@host/x", "user:pass@host/x"},  // no scheme and "://"
    {"ssh://git@host/x.git", "ssh://xxxxx@host/x.git"},
    {"1https://u@h", "1https://u@h"},  // a scheme starts with a letter
    {"", ""},
};

TEST(MaskUrlUserInfoTest, Table) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MaskUrlUserInfo(c.value), c.shown);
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
