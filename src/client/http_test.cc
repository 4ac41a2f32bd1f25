#include "client/http.h"

#include <gtest/gtest.h>

#ifdef TERVIO_CURL_DLOPEN
#include <dlfcn.h>
#endif

#include "client/http_loader.h"
#include "scoped_env.h"

namespace client {
namespace {

using testing_support::ScopedEnv;

constexpr char kLoopback[] = "localhost,127.0.0.0/8,::1,::ffff:127.0.0.0/104";

struct ProxyCase {
  std::string name;
  std::map<std::string, std::optional<std::string>> env;
  std::string proxy, no_proxy;
};

TEST(ProxyFromEnvironmentTest, Table) {
  const std::vector<ProxyCase> cases = {
      {"NothingSet", {}, "", kLoopback},
      {"LowerCaseSpelling",
       {{"https_proxy", "http://b:3128"}, {"no_proxy", "y.example"}},
       "http://b:3128",
       std::string("y.example,") + kLoopback},
#ifndef _WIN32
      // Windows matches variable names regardless of letter case: there both spellings name
      // one variable.
      {"UpperCaseFirst",
       {{"HTTPS_PROXY", "http://a:3128"},
        {"https_proxy", "http://b:3128"},
        {"NO_PROXY", "x.example"},
        {"no_proxy", "y.example"}},
       "http://a:3128",
       std::string("x.example,") + kLoopback},
      {"EmptyUpperCaseFallsBack",
       {{"HTTPS_PROXY", ""},
        {"https_proxy", "http://b:3128"},
        {"NO_PROXY", ""},
        {"no_proxy", " y.example , .z.example,,"}},
       "http://b:3128",
       std::string("y.example,.z.example,") + kLoopback},
#endif
      {"OtherVariablesIgnored",
       {{"ALL_PROXY", "http://all:1"}, {"all_proxy", "http://all:2"}, {"http_proxy", "http://h:3"}},
       "",
       kLoopback},
      {"StarMeansEveryHost", {{"NO_PROXY", "a.example, *"}, {"HTTPS_PROXY", "p:1"}}, "p:1", "*"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::optional<std::string>> env = {
        {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
        {"no_proxy", std::nullopt},    {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},
        {"http_proxy", std::nullopt}};
#ifdef _WIN32
    // Unsetting a lower-case spelling would unset the upper-case one set before it.
    std::erase_if(env, [](const auto& entry) { return entry.first[0] >= 'a'; });
#endif
    for (const auto& [name, value] : c.env) env[name] = value;
    const ScopedEnv scoped(env);
    const ProxySettings settings = ProxyFromEnvironment();
    EXPECT_EQ(settings.proxy, c.proxy);
    EXPECT_EQ(settings.no_proxy, c.no_proxy);
  }
}

#ifdef TERVIO_CURL_DLOPEN
// Start-up stays quick only while nothing links libcurl: it is opened by the first request.
TEST(CurlLoadingTest, NotLoadedBeforeTheFirstRequest) {
  EXPECT_EQ(dlopen(kCurlLibrary, RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(CurlLoadingTest, FailuresSayWhichLibraryAndWhy) {
  const base::Result<CurlApi> missing = OpenCurl("libtervio-no-such-library.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "cannot load libtervio-no-such-library.so.4: libtervio-no-such-library.so.4: cannot "
            "open shared object file: No such file or directory");

  const base::Result<CurlApi> other = OpenCurl("libz.so.1");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "libz.so.1 has no function curl_global_init");
}

// The library the program opens (the private build where there is one, found through the run
// path) has every function of the table and starts.
TEST(CurlLoadingTest, BuiltInLibraryOpens) {
  const base::Result<const CurlApi*> api = Curl();
  ASSERT_TRUE(api.ok()) << api.error().message;
  EXPECT_NE(dlopen(kCurlLibrary, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
#endif

}  // namespace
}  // namespace client
