#include "environment/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/wide_text.h"

namespace environment {
namespace {

TEST(MapEnvironmentTest, NamesMatchExactly) {
  const MapEnvironment env({{"HTTPS_PROXY", "http://a:3128"}, {"EMPTY", ""}});
  EXPECT_EQ(env.Get("HTTPS_PROXY"), "http://a:3128");
  EXPECT_EQ(env.Get("EMPTY"), "");
  EXPECT_EQ(env.Get("https_proxy"), std::nullopt);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"EMPTY", "HTTPS_PROXY"}));
  EXPECT_FALSE(env.NamesIgnoreCase());
}

// Sets or (with nullopt) removes a variable of the process's own environment, as UTF-8.
void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(base::Widen(name).c_str(), value ? base::Widen(*value).c_str() : nullptr);
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// The one test that changes the process's own environment: its subject is reading it. The name is
// the test's own; a value outside ASCII comes back as UTF-8 (Windows keeps it in UTF-16).
TEST(ProcessEnvironmentTest, ReadsTheVariablesAfreshAsUtf8) {
  const std::string name = "TERVIO_ENVIRONMENT_TEST_VARIABLE";
  const Environment& env = ProcessEnvironment();
  Put(name, "1 \xC3\xBC");
  EXPECT_EQ(env.Get(name), "1 \xC3\xBC");
  const std::vector<std::string> names = env.Names();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  Put(name, "2");
  EXPECT_EQ(env.Get(name), "2");
  Put(name, std::nullopt);
  EXPECT_EQ(env.Get(name), std::nullopt);
}

}  // namespace
}  // namespace environment
