// Black-box table: the built program's answers to completion requests, both streams exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_case.h"

namespace {

using testing_support::CliCase;

class AnswerTest : public testing::TestWithParam<CliCase> {};

TEST_P(AnswerTest, ExactStreamsAndStatus) { testing_support::ExpectCli(GetParam()); }

const std::string kNoFiles = "Completion ended with directive 4 (no file completion)\n";

const std::vector<CliCase> kAnswerCases = {
    {.name = "CommandWithDescription",
     .args = {"__complete", "r"},
     .expected = {.out = "ruvo\tTervio cloud CLI RUVO\n:4\n", .err = kNoFiles}},
    {.name = "CommandsWithoutDescriptions",
     .args = {"__completeNoDesc", ""},
     .expected = {.out = "completion\nhelp\nruvo\n:4\n", .err = kNoFiles}},
    {.name = "RootFlags",
     .args = {"__complete", "-"},
     .expected = {.out = "--config\tconfig file (default is $HOME/.tervio-cli.yaml)\n"
                         "--help\thelp for tervio-cli\n-h\thelp for tervio-cli\n"
                         "--version\tversion for tervio-cli\n-v\tversion for tervio-cli\n:4\n",
                  .err = kNoFiles}},
    // ruvo's -v is its verbose flag; given in a cluster, it is not offered again.
    {.name = "RuvoFlagGivenInACluster",
     .args = {"__complete", "ruvo", "-vu", "bob", "--ver"},
     .expected = {.out = ":4\n", .err = kNoFiles}},
    {.name = "ConfigFileExtensions",
     .args = {"__complete", "ruvo", "--config", ""},
     .expected =
         {.out =
              "json\ntoml\nyaml\nyml\nproperties\nprops\nprop\nhcl\ntfvars\ndotenv\nenv\nini\n:8\n",
          .err = "Completion ended with directive 8 (files with the offered extensions)\n"}},
    {.name = "OtherFlagValue",
     .args = {"__complete", "ruvo", "--git_clone_url", ""},
     .expected = {.out = ":4\n", .err = kNoFiles}},
    {.name = "UnknownCommand",
     .args = {"__complete", "rvuo", ""},
     .expected = {.out = ":1\n", .err = "Completion ended with directive 1 (error)\n"}},
};

INSTANTIATE_TEST_SUITE_P(Completion, AnswerTest, testing::ValuesIn(kAnswerCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
