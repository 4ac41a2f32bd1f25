#include "client/http.h"

#include <gtest/gtest.h>

#ifdef TERVIO_CURL_DLOPEN
#include <dlfcn.h>
#endif

#include "client/http_loader.h"
#include "client/proxy.h"
#include "scoped_env.h"

namespace client {
namespace {

using testing_support::ScopedEnv;

struct VariablesCase {
  std::string name;
  std::map<std::string, std::optional<std::string>> env;
  std::string https_proxy, no_proxy;
};

TEST(ProxyVariablesFromEnvironmentTest, Table) {
  const std::vector<VariablesCase> cases = {
      {"NothingSet", {}, "", ""},
      {"LowerCaseSpelling",
       {{"https_proxy", "http://b:3128"}, {"no_proxy", "y.example"}},
       "http://b:3128",
       "y.example"},
#ifndef _WIN32
      // Windows matches variable names regardless of letter case: there both spellings name
      // one variable.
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
#endif
      {"OtherVariablesIgnored",
       {{"ALL_PROXY", "http://all:1"}, {"all_proxy", "http://all:2"}, {"http_proxy", "http://h:3"}},
       "",
       ""},
  };
  for (const VariablesCase& c : cases) {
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
    const ProxyVariables variables = ProxyVariablesFromEnvironment();
    EXPECT_EQ(variables.https_proxy, c.https_proxy);
    EXPECT_EQ(variables.no_proxy, c.no_proxy);
  }
}

struct HeaderCase {
  std::string name;
  std::string value;
  bool ok;
};

// A value that could end its header line early, or cut it short, is refused; the message names
// the header and never shows the value.
TEST(CheckHeaderValuesTest, Table) {
  const std::vector<HeaderCase> cases = {
      {"PlainToken", "Bearer abc-._~+/=", true},
      {"Empty", "", true},
      {"NonAscii", "Bearer \xC3\xBC", true},
      {"CarriageReturnLineFeed", "Bearer t\r\nX-Injected: yes", false},
      {"LineFeed", "Bearer t\nX", false},
      {"Nul", std::string("Bearer t\0rest", 13), false},
      {"Tab", "Bearer \tt", false},
      {"Escape", "Bearer \x1b[31m", false},
      {"Delete", "Bearer t\x7f", false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Status status = CheckHeaderValues(
        {.url = "https://x.example", .headers = {{"Content-Type", "text/plain"},
                                                 {"Authorization", c.value}}});
    EXPECT_EQ(status.ok(), c.ok);
    if (!status.ok()) {
      EXPECT_EQ(status.error().message,
                "invalid value for header \"Authorization\": it holds a control character");
    }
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
