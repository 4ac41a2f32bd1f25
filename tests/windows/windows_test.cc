// Black-box cases of what only the Windows build does: refusing a start from the graphical shell,
// the home directory from USERPROFILE, and trusting the roots of the Windows certificate store.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_case.h"
#include "run_cli.h"
#include "standin.h"
#include "temp_dir.h"

namespace {

using testing_support::CliOptions;
using testing_support::CliResult;
using testing_support::Data;
using testing_support::RunCli;
using testing_support::Utf8;

const std::string kVersionLine = "tervio-cli version 1.0.1\n";

// The launcher, copied under another name, starts tervio-cli and waits for it, so that the
// program's parent process has that name. Only "explorer.exe", exactly, is the graphical shell;
// the refusal comes before the words are looked at, and after a five-second pause.
struct ParentCase {
  std::string name;
  std::string parent;  // the launcher's file name
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

void PrintTo(const ParentCase& c, std::ostream* os) { *os << c.name; }

class GraphicalShellTest : public testing::TestWithParam<ParentCase> {};

TEST_P(GraphicalShellTest, ExactStreamsAndStatus) {
  const ParentCase& c = GetParam();
  const testing_support::TempDir dir;
  const std::filesystem::path parent = dir.path() / c.parent;
  std::filesystem::copy_file(TERVIO_LAUNCHER, parent);
  std::vector<std::string> args = {Utf8(testing_support::CliProgram())};
  args.insert(args.end(), c.args.begin(), c.args.end());

  const CliResult r = RunCli(args, {}, {.program = parent});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

const std::string kRefusal =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

INSTANTIATE_TEST_SUITE_P(
    Windows, GraphicalShellTest,
    testing::Values(
        ParentCase{"Explorer", "explorer.exe", {"--version"}, "", kRefusal, 1},
        ParentCase{"ExplorerWordsNotLookedAt", "explorer.exe", {"nosuch"}, "", kRefusal, 1},
        ParentCase{"ExplorerInOtherCase", "Explorer.exe", {"--version"}, kVersionLine, "", 0},
        ParentCase{"OtherParent", "explorer2.exe", {"--version"}, kVersionLine, "", 0}),
    [](const auto& p) { return p.param.name; });

// The configuration file is searched in the directory that USERPROFILE names, and the line that
// reports it shows the path as the program built it: normalised, with backslashes. HOME plays no
// part; variable names match regardless of letter case, as everywhere on Windows.
struct HomeCase {
  std::string name;
  // "@HOME@" stands for a fresh directory holding .cli.yaml, as does its subdirectory
  // "J\u00fcrgen".
  std::map<std::string, std::string> env;
  std::string err;
  int status = 0;
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class UserProfileTest : public testing::TestWithParam<HomeCase> {};

TEST_P(UserProfileTest, ExactStreamsAndStatus) {
  const HomeCase& c = GetParam();
  const testing_support::TempDir home;
  home.Write(".cli.yaml", "user: zed\n");
  home.Write("J\xc3\xbcrgen/.cli.yaml", "user: zed\n");
  const auto fill = [&](std::string text) {
    for (size_t at = text.find("@HOME@"); at != std::string::npos; at = text.find("@HOME@", at)) {
      text.replace(at, 6, Utf8(home.path()));
    }
    return text;
  };
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : c.env) env[name] = fill(value);

  const CliResult r = RunCli({"help"}, env, {.unset_home = true});
  EXPECT_EQ(r.out, c.status == 0 ? Data("root_help_no_version.txt") : "");
  EXPECT_EQ(r.err, fill(c.err));
  EXPECT_EQ(r.status, c.status);
}

const std::string kUsingHomeFile = "Using config file: @HOME@\\.cli.yaml\n";
const std::string kNoHome = "Error: %userprofile% is not defined\n";

INSTANTIATE_TEST_SUITE_P(
    Windows, UserProfileTest,
    testing::Values(HomeCase{"UserProfile", {{"USERPROFILE", "@HOME@"}}, kUsingHomeFile},
                    HomeCase{"NameInOtherCase", {{"userprofile", "@HOME@"}}, kUsingHomeFile},
                    HomeCase{"ForwardSlashesAndDotsNormalised",
                             {{"USERPROFILE", "@HOME@/sub/..//./"}},
                             kUsingHomeFile},
                    // UTF-8 from the variable to the file's name and back to the line.
                    HomeCase{"NonAsciiDirectory",
                             {{"USERPROFILE", "@HOME@\\J\xc3\xbcrgen"}},
                             "Using config file: @HOME@\\J\xc3\xbcrgen\\.cli.yaml\n"},
                    HomeCase{"Unset", {{"HOME", "@HOME@"}}, kNoHome, 1},
                    HomeCase{"Empty", {{"USERPROFILE", ""}, {"HOME", "@HOME@"}}, kNoHome, 1}),
    [](const auto& p) { return p.param.name; });

// A run against the stand-in, reached under the built-in endpoint's name through its proxy. The
// program takes its roots from the Windows certificate store alone, where the stand-in has put the
// shared set's CA; SSL_CERT_FILE means nothing to it.
struct ServiceCase {
  std::string name;
  testing_support::StandInOptions standin;
  std::string pass;                             // the password the run gives
  std::map<std::string, std::string> env = {};  // "@CA@": the stand-in's CA file
  std::string err;                              // log stamps as "TIME "
  int status;
};

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class TrustStoreTest : public testing::TestWithParam<ServiceCase> {};

TEST_P(TrustStoreTest, ExactStreamsAndStatus) {
  const ServiceCase& c = GetParam();
  const testing_support::StandIn standin(c.standin);
  ASSERT_TRUE(standin.started());
  std::map<std::string, std::string> env = {{"HTTPS_PROXY", standin.proxy_url()}};
  for (const auto& [name, value] : c.env) env[name] = value == "@CA@" ? standin.ca_file() : value;

  const CliResult r =
      RunCli({"ruvo", "-u", "test-user", "-p", c.pass, "-g", "gitlab", "-m", "false", "-b", "main",
              "-c", "https://git.example/team/app.git", "-a", "bot", "-t", "test-git-token"},
             env);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testing_support::ReplaceLogStamps(r.err), c.err);
  EXPECT_EQ(r.status, c.status);
}

const std::string kRequested = "TIME Tervio Quillo trigger requested.\n";
const std::string kUntrusted =
    "TIME Error on authentcation request.\n[ERROR] - Post "
    "\"https://api.tervio.example/api/v1/oauth/token\": SSL certificate problem: unable to get "
    "local issuer certificate\n";

INSTANTIATE_TEST_SUITE_P(
    Windows, TrustStoreTest,
    testing::Values(
        ServiceCase{"Queued", {}, "test-password", {}, kRequested, 0},
        ServiceCase{"Unauthorized",
                    {},
                    "wrong-password",
                    {},
                    kRequested +
                        "TIME You are not authorized for this request please check your TERVIO "
                        "username and password\n",
                    1},
        ServiceCase{"CaOutsideTheStore", {.own_ca = true}, "test-password", {}, kUntrusted, 1},
        ServiceCase{"CaNamedBySslCertFile",
                    {.own_ca = true},
                    "test-password",
                    {{"SSL_CERT_FILE", "@CA@"}},
                    kUntrusted,
                    1}),
    [](const auto& p) { return p.param.name; });

}  // namespace
