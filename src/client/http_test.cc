#include "client/http.h"

#include <gtest/gtest.h>

#ifdef TERVIO_CURL_DLOPEN
#include <dlfcn.h>
#endif

#include "client/http_loader.h"

namespace client {
namespace {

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
        {.url = "https://x.example",
         .headers = {{"Content-Type", "text/plain"}, {"Authorization", c.value}}});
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

// The system's libcurl, which the program opens by its name, has every function of the table,
// brings the OpenSSL that the table takes its message callback from, and starts.
TEST(CurlLoadingTest, BuiltInLibraryOpens) {
  const base::Result<const CurlApi*> api = Curl();
  ASSERT_TRUE(api.ok()) << api.error().message;
  EXPECT_NE(dlopen(kCurlLibrary, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
#endif

}  // namespace
}  // namespace client
