// Black-box cases of what only the Windows build does: refusing a start from the graphical shell,
// the home directory from USERPROFILE, and trusting the roots of the Windows certificate store.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "cli_case.h"
#include "run_cli.h"
#include "standin.h"

namespace {

using testing_support::CliCase;
using testing_support::Data;
using testing_support::ExpectCli;
using testing_support::Expected;

const std::string kVersionLine = "tervio-cli version 1.0.1\n";

// The launcher, copied under another name, starts tervio-cli and waits for it, so that the
// program's parent process has that name. Only "explorer.exe", exactly, is the graphical shell;
// the refusal comes before the words are looked at, and after a five-second pause.
class GraphicalShellTest : public testing::TestWithParam<CliCase> {};

TEST_P(GraphicalShellTest, ExactStreamsAndStatus) { ExpectCli(GetParam()); }

// The run of tervio-cli with `args` through the launcher, copied into the working directory as
// `parent`.
CliCase ParentCase(std::string name, std::string parent, std::vector<std::string> args,
                   Expected expected) {
  std::ifstream file(testing_support::BuildPath(TERVIO_LAUNCHER), std::ios::binary);
  std::ostringstream launcher;
  launcher << file.rdbuf();
  args.insert(args.begin(), testing_support::Utf8(testing_support::CliProgram()));
  return {.name = std::move(name),
          .args = std::move(args),
          .work_files = {{parent, launcher.str()}},
          .expected = std::move(expected),
          .program = parent};
}

const std::string kRefusal =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

INSTANTIATE_TEST_SUITE_P(Windows, GraphicalShellTest,
                         testing::Values(ParentCase("Explorer", "explorer.exe", {"--version"},
                                                    {.err = kRefusal, .status = 1}),
                                         ParentCase("ExplorerWordsNotLookedAt", "explorer.exe",
                                                    {"nosuch"}, {.err = kRefusal, .status = 1}),
                                         ParentCase("ExplorerInOtherCase", "Explorer.exe",
                                                    {"--version"}, {.out = kVersionLine}),
                                         ParentCase("OtherParent", "explorer2.exe", {"--version"},
                                                    {.out = kVersionLine})),
                         [](const auto& p) { return p.param.name; });

// The configuration file is searched in the directory that USERPROFILE names, and the line that
// reports it shows the path as the program built it: normalised, with backslashes. HOME plays no
// part; variable names match regardless of letter case, as everywhere on Windows.
class UserProfileTest : public testing::TestWithParam<CliCase> {};

TEST_P(UserProfileTest, ExactStreamsAndStatus) { ExpectCli(GetParam()); }

// `help` with only the variables `env`: "@HOME@" is a directory holding .cli.yaml, as does its
// subdirectory "J\u00fcrgen".
CliCase HomeCase(std::string name, std::map<std::string, std::string> env, std::string err,
                 int status = 0) {
  return {.name = std::move(name),
          .args = {"help"},
          .env = std::move(env),
          .home_files = {{".cli.yaml", "user: zed\n"}, {"J\xc3\xbcrgen/.cli.yaml", "user: zed\n"}},
          .unset_home = true,
          .expected = {.out = status == 0 ? Data("root_help_no_version.txt") : "",
                       .err = std::move(err),
                       .status = status}};
}

const std::string kUsingHomeFile = "Using config file: @HOME@\\.cli.yaml\n";
const std::string kNoHome = "Error: %userprofile% is not defined\n";

INSTANTIATE_TEST_SUITE_P(
    Windows, UserProfileTest,
    testing::Values(HomeCase("UserProfile", {{"USERPROFILE", "@HOME@"}}, kUsingHomeFile),
                    HomeCase("NameInOtherCase", {{"userprofile", "@HOME@"}}, kUsingHomeFile),
                    HomeCase("ForwardSlashesAndDotsNormalised",
                             {{"USERPROFILE", "@HOME@/sub/..//./"}}, kUsingHomeFile),
                    // UTF-8 from the variable to the file's name and back to the line.
                    HomeCase("NonAsciiDirectory", {{"USERPROFILE", "@HOME@\\J\xc3\xbcrgen"}},
                             "Using config file: @HOME@\\J\xc3\xbcrgen\\.cli.yaml\n"),
                    HomeCase("Unset", {{"HOME", "@HOME@"}}, kNoHome, 1),
                    HomeCase("Empty", {{"USERPROFILE", ""}, {"HOME", "@HOME@"}}, kNoHome, 1)),
    [](const auto& p) { return p.param.name; });

// A run against the stand-in, reached under the built-in endpoint's name through its proxy
// ("@PROXY@"). The program takes its roots from the Windows certificate store alone, where the
// stand-in has put the shared set's CA; SSL_CERT_FILE ("@CA@": the stand-in's CA file) means
// nothing to it.
class TrustStoreTest : public testing::TestWithParam<CliCase> {
 protected:
  static void Expect(const CliCase& c, testing_support::StandInOptions options) {
    const testing_support::StandIn standin(options);
    ASSERT_TRUE(standin.started());
    ExpectCli(c, {{"@PROXY@", standin.proxy_url()}, {"@CA@", standin.ca_file()}});
  }
};
// With the shared set's certificates, whose CA is in the store.
class SharedCaTest : public TrustStoreTest {};
// With certificates from a CA of the stand-in's own, which nothing trusts.
class OwnCaTest : public TrustStoreTest {};

TEST_P(SharedCaTest, ExactStreamsAndStatus) { Expect(GetParam(), {}); }
TEST_P(OwnCaTest, ExactStreamsAndStatus) { Expect(GetParam(), {.own_ca = true}); }

// A run with the password `pass` and the variables `env` besides the proxy.
CliCase ServiceCase(std::string name, std::string pass, std::map<std::string, std::string> env,
                    std::string err, int status) {
  env.emplace("HTTPS_PROXY", "@PROXY@");
  return {.name = std::move(name),
          .args = {"ruvo", "-u", "test-user", "-p", std::move(pass), "-g", "gitlab", "-m", "false",
                   "-b", "main", "-c", "https://git.example/team/app.git", "-a", "bot", "-t",
                   "test-git-token"},
          .env = std::move(env),
          .expected = {.err = std::move(err), .status = status}};
}

const std::string kRequested = "TIME Tervio Quillo trigger requested.\n";
const std::string kUntrusted =
    "TIME Error on authentcation request.\n[ERROR] - Post "
    "\"https://api.tervio.example/api/v1/oauth/token\": SSL certificate problem: unable to get "
    "local issuer certificate\n";

INSTANTIATE_TEST_SUITE_P(
    Windows, SharedCaTest,
    testing::Values(ServiceCase("Queued", "test-password", {}, kRequested, 0),
                    ServiceCase("Unauthorized", "wrong-password", {},
                                kRequested +
                                    "TIME You are not authorized for this request please check "
                                    "your TERVIO username and password\n",
                                1)),
    [](const auto& p) { return p.param.name; });

INSTANTIATE_TEST_SUITE_P(Windows, OwnCaTest,
                         testing::Values(ServiceCase("CaOutsideTheStore", "test-password", {},
                                                     kUntrusted, 1),
                                         ServiceCase("CaNamedBySslCertFile", "test-password",
                                                     {{"SSL_CERT_FILE", "@CA@"}}, kUntrusted, 1)),
                         [](const auto& p) { return p.param.name; });

}  // namespace
