// Black-box table: the built program's answers to completion requests, both streams exactly.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_cli.h"

namespace {

using testing_support::CliResult;
using testing_support::RunCli;

struct AnswerCase {
  std::string name;
  std::vector<std::string> args;  // words after the program name
  std::string out, err;
  int status = 0;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ExactStreamsAndStatus) {
  const AnswerCase& c = GetParam();
  const CliResult r = RunCli(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

const std::string kNoFiles = "Completion ended with directive 4 (no file completion)\n";

const std::vector<AnswerCase> kAnswerCases = {
    {.name = "CommandWithDescription",
     .args = {"__complete", "r"},
     .out = "ruvo\tTervio cloud CLI RUVO\n:4\n",
     .err = kNoFiles},
    {.name = "CommandsWithoutDescriptions",
     .args = {"__completeNoDesc", ""},
     .out = "completion\nhelp\nruvo\n:4\n",
     .err = kNoFiles},
    {.name = "RootFlags",
     .args = {"__complete", "-"},
     .out = "--config\tconfig file (default is $HOME/.tervio-cli.yaml)\n"
            "--help\thelp for tervio-cli\n-h\thelp for tervio-cli\n"
            "--version\tversion for tervio-cli\n-v\tversion for tervio-cli\n:4\n",
     .err = kNoFiles},
    // ruvo's -v is its verbose flag; given in a cluster, it is not offered again.
    {.name = "RuvoFlagGivenInACluster",
     .args = {"__complete", "ruvo", "-vu", "bob", "--ver"},
     .out = ":4\n",
     .err = kNoFiles},
    {.name = "ConfigFileExtensions",
     .args = {"__complete", "ruvo", "--config", ""},
     .out = "json\ntoml\nyaml\nyml\nproperties\nprops\nprop\nhcl\ntfvars\ndotenv\nenv\nini\n:8\n",
     .err = "Completion ended with directive 8 (files with the offered extensions)\n"},
    {.name = "OtherFlagValue",
     .args = {"__complete", "ruvo", "--git_clone_url", ""},
     .out = ":4\n",
     .err = kNoFiles},
    {.name = "UnknownCommand",
     .args = {"__complete", "rvuo", ""},
     .out = ":1\n",
     .err = "Completion ended with directive 1 (error)\n"},
};

INSTANTIATE_TEST_SUITE_P(Completion, AnswerTest, testing::ValuesIn(kAnswerCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
