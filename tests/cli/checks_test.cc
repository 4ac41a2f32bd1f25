// Black-box tables of ruvo's checks before a run: the Git host, namespace and project derived
// from the clone URL, the required-flag refusal, and the command-line forms of ruvo's flags. A run
// that passes the checks goes on to the token request, which cannot reach the service here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli_case.h"
#include "ruvo_texts.h"

namespace {

using blackbox::Dump;
using blackbox::FoundConfig;
using blackbox::Passed;
using blackbox::Refused;
using blackbox::Ruvo;
using blackbox::UsingConfig;
using testing_support::CliCase;
using testing_support::Expected;

class ChecksTest : public testing::TestWithParam<CliCase> {};

TEST_P(ChecksTest, ExactStreamsAndStatus) { testing_support::ExpectCli(GetParam()); }

const std::string kHomeYaml = FoundConfig("@HOME@/.cli.yaml");

// The refusal written out in full, as a user sees it.
Expected RefusedWith(const std::string& message) {
  return {.out = message + "\n",
          .err = "Error: " + message + "\n" + testing_support::Data("ruvo_usage.txt") + "\n",
          .status = 1};
}

std::vector<CliCase> RequiredCases() {
  const std::vector<std::string> user_pass_clone = {
      "ruvo", "-u", "ann", "-p", "pw", "-c", "https://git.example/team/app.git"};
  const std::map<std::string, std::string> rest_as_variables = {
      {"TERVIO_VCS_PROVIDER", "gitlab"},    {"TERVIO_GIT_AUTO_MERGE", "false"},
      {"TERVIO_GIT_BRANCH_TARGET", "main"}, {"TERVIO_GIT_TERVIO_USER", "bot"},
      {"TERVIO_GIT_TERVIO_TOKEN", "tok"},
  };
  const std::string rest_as_yaml =
      "vcs_provider: gitlab\ngit_auto_merge: \"false\"\ngit_branch_target: main\n"
      "git_tervio_user: bot\ngit_tervio_token: tok\n";
  return {
      {.name = "OnlyUserAndPass",
       .args = {"ruvo", "--user", "ann", "--pass", "pw"},
       .expected = RefusedWith(
           R"(required flag(s) "git_auto_merge", "git_branch_target", "git_clone_url", "git_host", )"
           R"("git_namespace", "git_project", "git_tervio_token", "git_tervio_user", )"
           R"("vcs_provider" not set)")},
      {.name = "CloneUrlDerivesGitParts",
       .args = user_pass_clone,
       .expected = RefusedWith(
           R"(required flag(s) "git_auto_merge", "git_branch_target", "git_tervio_token", )"
           R"("git_tervio_user", "vcs_provider" not set)")},
      {.name = "SshCloneUrlDerivesNothing",
       .args = {"ruvo", "-u", "ann", "-p", "pw", "-c", "ssh://git.example/team/app.git"},
       .expected =
           RefusedWith(R"(required flag(s) "git_auto_merge", "git_branch_target", "git_host", )"
                       R"("git_namespace", "git_project", "git_tervio_token", "git_tervio_user", )"
                       R"("vcs_provider" not set)")},
      // In name order, not in the order the flags are defined (user, pass, ...).
      {.name = "NothingGiven",
       .args = {"ruvo"},
       .expected = RefusedWith(
           R"(required flag(s) "git_auto_merge", "git_branch_target", "git_clone_url", "git_host", )"
           R"("git_namespace", "git_project", "git_tervio_token", "git_tervio_user", "pass", )"
           R"("user", "vcs_provider" not set)")},
      {.name = "RestAsFlags", .args = Ruvo({}), .expected = Passed()},
      {.name = "RestAsVariables",
       .args = user_pass_clone,
       .env = rest_as_variables,
       .expected = Passed()},
      {.name = "RestInHomeFile",
       .args = user_pass_clone,
       .home_files = {{".cli.yaml", rest_as_yaml}},
       .expected = Passed("", kHomeYaml)},
      {.name = "RestInExplicitFile",
       .args = {"ruvo", "-u", "ann", "-p", "pw", "-c", "https://git.example/team/app.git",
                "--config", "run.props"},
       .work_files = {{"run.props",
                       "vcs_provider=gitlab\ngit_auto_merge=false\ngit_branch_target=main\n"
                       "git_tervio_user=bot\ngit_tervio_token=tok\n"}},
       .expected = Passed("", UsingConfig("run.props"))},
      // Every setting but the exempt ones from the home file, verbose too.
      {.name = "EverythingInHomeFile",
       .args = {"ruvo"},
       .home_files = {{".cli.yaml",
                       "user: ann\npass: pw\nverbose: true\n"
                       "git_clone_url: https://git.example/team/app.git\n" +
                           rest_as_yaml}},
       .expected = Passed(Dump(), kHomeYaml)},
      // git_namespace is required like the others when nothing derives it.
      {.name = "NamespaceNotExempt",
       .args =
           Ruvo({"--git_host", "https://git.example", "--git_project", "app"}, {"git_clone_url"}),
       .expected = Refused({"git_clone_url", "git_namespace"})},
  };
}
INSTANTIATE_TEST_SUITE_P(Required, ChecksTest, testing::ValuesIn(RequiredCases()),
                         [](const auto& p) { return p.param.name; });

// What counts as given: any non-empty variable, any flag on the command line (even with an empty
// value), any file value but null.
std::vector<CliCase> SourceCases() {
  const std::vector<std::string> verbose_without = Ruvo({"-v"}, {"vcs_provider"});
  const auto from_file = [&](std::string name, std::string yaml, Expected expected) {
    return CliCase{.name = std::move(name),
                   .args = verbose_without,
                   .home_files = {{".cli.yaml", std::move(yaml)}},
                   .expected = std::move(expected)};
  };
  return {
      {.name = "LongFlag",
       .args = Ruvo({"-v", "--vcs_provider", "github"}, {"vcs_provider"}),
       .expected = Passed(Dump({{"vcs_provider", "github"}}))},
      {.name = "EmptyFlagValueCounts",
       .args = Ruvo({"-v", "--vcs_provider="}, {"vcs_provider"}),
       .expected = Passed(Dump({{"vcs_provider", ""}}))},
      {.name = "EmptySeparateFlagValueCounts",
       .args = Ruvo({"-v", "-g", ""}, {"vcs_provider"}),
       .expected = Passed(Dump({{"vcs_provider", ""}}))},
      {.name = "Variable",
       .args = verbose_without,
       .env = {{"TERVIO_VCS_PROVIDER", "github"}},
       .expected = Passed(Dump({{"vcs_provider", "github"}}))},
      {.name = "EmptyVariableDoesNotCount",
       .args = verbose_without,
       .env = {{"TERVIO_VCS_PROVIDER", ""}},
       .expected = Refused({"vcs_provider"})},
      from_file("FileValue", "vcs_provider: github\n",
                Passed(Dump({{"vcs_provider", "github"}}), kHomeYaml)),
      from_file("FileEmptyTextCounts", "vcs_provider: ''\n",
                Passed(Dump({{"vcs_provider", ""}}), kHomeYaml)),
      from_file("FileNumberCounts", "vcs_provider: 0\n",
                Passed(Dump({{"vcs_provider", "0"}}), kHomeYaml)),
      from_file("FileFalseCounts", "vcs_provider: false\n",
                Passed(Dump({{"vcs_provider", "false"}}), kHomeYaml)),
      from_file("FileKeyWithoutValueDoesNotCount", "vcs_provider:\n",
                Refused({"vcs_provider"}, kHomeYaml)),
      from_file("FileTildeDoesNotCount", "vcs_provider: ~\n", Refused({"vcs_provider"}, kHomeYaml)),
      from_file("FileNullDoesNotCount", "vcs_provider: null\n",
                Refused({"vcs_provider"}, kHomeYaml)),
      // A list or a map is set, though it reads as empty text.
      from_file("FileListCounts", "vcs_provider: [a, b]\n",
                Passed(Dump({{"vcs_provider", "[a b]"}}), kHomeYaml)),
      from_file("FileNestedKeyDoesNotCount", "vcs:\n  provider: github\n",
                Refused({"vcs_provider"}, kHomeYaml)),
  };
}
INSTANTIATE_TEST_SUITE_P(Sources, ChecksTest, testing::ValuesIn(SourceCases()),
                         [](const auto& p) { return p.param.name; });

// Git host, namespace and project from the clone URL; a URL that does not match derives nothing,
// so all three are then missing.
std::vector<CliCase> DerivationCases() {
  struct Derivation {
    std::string name, url, host, git_namespace, project;  // host "": no match
  };
  const std::vector<Derivation> derivations = {
      {"WithGitSuffix", "https://git.example/team/app.git", "https://git.example", "team", "app"},
      {"WithoutGitSuffix", "https://git.example/team/app", "https://git.example", "team", "app"},
      {"GroupPath", "https://git.example/group/sub/app.git", "https://git.example", "group",
       "sub/app"},
      {"TrailingSlashKeepsSuffix", "http://git.example:8080/team/app.git/",
       "http://git.example:8080", "team", "app.git/"},
      {"OnlyOneSuffixDropped", "https://git.example/team/app.git.git", "https://git.example",
       "team", "app.git"},
      {"SuffixCaseSensitive", "https://git.example/team/app.GIT", "https://git.example", "team",
       "app.GIT"},
      {"SuffixAloneIsProject", "https://git.example/team/.git", "https://git.example", "team",
       ".git"},
      {"MatchInsideText", "git+https://git.example/team/app.git", "https://git.example", "team",
       "app"},
      {"MatchAfterWords", "see https://git.example/team/app.git", "https://git.example", "team",
       "app"},
      {"SshScheme", "ssh://git.example/team/app.git", "", "", ""},
      {"ScpForm", "git@git.example:team/app.git", "", "", ""},
      {"UpperCaseScheme", "HTTPS://git.example/team/app.git", "", "", ""},
      {"NoNamespace", "https://git.example/app.git", "", "", ""},
      {"NoProject", "https://git.example/team/", "", "", ""},
      {"FinalLineBreak", "https://git.example/team/app.git\n", "", "", ""},
  };
  std::vector<CliCase> cases;
  for (const Derivation& d : derivations) {
    CliCase c{.name = d.name, .args = Ruvo({"-v", "-c", d.url}, {"git_clone_url"})};
    if (d.host.empty()) {
      c.expected = Refused({"git_host", "git_namespace", "git_project"});
    } else {
      c.expected = Passed(Dump({{"git_clone_url", d.url},
                                {"git_host", d.host},
                                {"git_namespace", d.git_namespace},
                                {"git_project", d.project}}));
    }
    cases.push_back(std::move(c));
  }
  // The derived host keeps the user information, which the dump masks.
  cases.push_back(
      {.name = "UserInformationMaskedInDump",
       .args = Ruvo({"-v", "-c", "https://me:secret@git.example/team/app.git"}, {"git_clone_url"}),
       .expected = Passed(Dump({{"git_clone_url", "https://xxxxx@git.example/team/app.git"},
                                {"git_host", "https://xxxxx@git.example"}}))});
  const std::string url = "https://git.example/team/app.git";
  cases.push_back({.name = "CloneUrlFromVariable",
                   .args = Ruvo({"-v"}, {"git_clone_url"}),
                   .env = {{"TERVIO_GIT_CLONE_URL", url}},
                   .expected = Passed(Dump())});
  cases.push_back({.name = "CloneUrlFromFile",
                   .args = Ruvo({"-v"}, {"git_clone_url"}),
                   .home_files = {{".cli.yaml", "git_clone_url: " + url + "\n"}},
                   .expected = Passed(Dump(), kHomeYaml)});
  // A part that is given keeps its value; only the others are derived.
  cases.push_back({.name = "GivenHostKept",
                   .args = Ruvo({"-v", "--git_host", "https://mirror.example"}),
                   .expected = Passed(Dump({{"git_host", "https://mirror.example"}}))});
  cases.push_back({.name = "EmptyGivenHostKept",
                   .args = Ruvo({"-v", "--git_host="}),
                   .expected = Passed(Dump({{"git_host", ""}}))});
  cases.push_back({.name = "NamespaceFromVariableKept",
                   .args = Ruvo({"-v"}),
                   .env = {{"TERVIO_GIT_NAMESPACE", "other"}},
                   .expected = Passed(Dump({{"git_namespace", "other"}}))});
  cases.push_back({.name = "ProjectFromFileKept",
                   .args = Ruvo({"-v"}),
                   .home_files = {{".cli.yaml", "git_project: other\n"}},
                   .expected = Passed(Dump({{"git_project", "other"}}), kHomeYaml)});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Derivation, ChecksTest, testing::ValuesIn(DerivationCases()),
                         [](const auto& p) { return p.param.name; });

// The forms a user may type for ruvo's flags.
std::vector<CliCase> FormCases() {
  const std::string url = "https://git.example/team/app.git";
  const std::string ruvo_usage = testing_support::Data("ruvo_usage.txt") + "\n";
  // A parse error comes before the file is read and before the checks: the home file is never
  // named.
  const auto parse_error = [&](std::string name, std::vector<std::string> args,
                               const std::string& message) {
    return CliCase{
        .name = std::move(name),
        .args = std::move(args),
        .home_files = {{".cli.yaml", "user: zed\n"}},
        .expected = {
            .out = message + "\n", .err = "Error: " + message + "\n" + ruvo_usage, .status = 1}};
  };
  const std::string bool_words =
      "expected a boolean: 1, 0, t, f, T, F, true, false, True, "
      "False, TRUE or FALSE";
  std::vector<CliCase> cases = {
      {.name = "LongSeparate",
       .args = Ruvo({"-v", "--git_host", "h"}),
       .expected = Passed(Dump({{"git_host", "h"}}))},
      {.name = "LongEquals",
       .args = Ruvo({"-v", "--git_host=h=i"}),
       .expected = Passed(Dump({{"git_host", "h=i"}}))},
      {.name = "ShortAttached",
       .args = Ruvo({"-v", "-c" + url}, {"git_clone_url"}),
       .expected = Passed(Dump())},
      {.name = "ShortEquals",
       .args = Ruvo({"-v", "-c=" + url}, {"git_clone_url"}),
       .expected = Passed(Dump())},
      // An equals sign alone after a letter is the value.
      {.name = "ShortEqualsAlone",
       .args = Ruvo({"-v", "-u="}, {"user"}),
       .expected = Passed(Dump({{"user", "="}}))},
      // A string flag takes the next word whatever it looks like.
      {.name = "LongTakesDashWord",
       .args = Ruvo({"-v", "--user", "-p"}, {"user"}),
       .expected = Passed(Dump({{"user", "-p"}}))},
      {.name = "ShortTakesVerboseFlagAsValue",
       .args = Ruvo({"-u", "-v"}, {"user"}),
       .expected = Passed()},
      {.name = "EmptyLongValue",
       .args = Ruvo({"-v", "--user="}, {"user"}),
       .expected = Passed(Dump({{"user", ""}}))},
      {.name = "BoolAloneIsTrue",
       .args = Ruvo({"--verbose", "--composer_update_constraints"}),
       .expected = Passed(Dump({{"composer_update_constraints", "true"}}))},
      // A bool takes a value only after "=": here false is a positional word.
      {.name = "BoolIgnoresSeparateWord",
       .args = Ruvo({"--verbose", "false"}),
       .expected = Passed(Dump())},
      {.name = "ClusterBoolThenStringSeparate",
       .args = Ruvo({"-vu", "zed"}, {"user"}),
       .expected = Passed(Dump({{"user", "zed"}}))},
      {.name = "ClusterStringTakesRest",
       .args = Ruvo({"-vuzed"}, {"user"}),
       .expected = Passed(Dump({{"user", "zed"}}))},
      {.name = "ClusterStringEquals",
       .args = Ruvo({"-vu=zed"}, {"user"}),
       .expected = Passed(Dump({{"user", "zed"}}))},
      {.name = "ClusterStringFirstSwallowsLetters",
       .args = Ruvo({"-uv"}, {"user"}),
       .expected = Passed()},
      {.name = "GivenTwiceKeepsLast",
       .args = Ruvo({"-v", "-u", "zed"}),
       .expected = Passed(Dump({{"user", "zed"}}))},
      {.name = "BoolGivenTwiceKeepsLast",
       .args = Ruvo({"-v", "--verbose=false"}),
       .expected = Passed()},
      {.name = "DoubleDashEndsFlags",
       .args = Ruvo({"--", "-v", "--user=zed"}),
       .expected = Passed()},
      {.name = "PositionalWordsAnywhere",
       .args =
           [&] {
             std::vector<std::string> args = Ruvo({"last", "-v"});
             args.insert(args.begin() + 1, "first");
             return args;
           }(),
       .expected = Passed(Dump())},
      // At the root a flag word is taken to have a value, so ruvo is still found.
      {.name = "FlagBeforeCommand",
       .args =
           [&] {
             std::vector<std::string> args = Ruvo({"-v"}, {"user"});
             args.insert(args.begin(), {"-u", "zed"});
             return args;
           }(),
       .expected = Passed(Dump({{"user", "zed"}}))},
      // Help is shown before anything else: no file is read and nothing is checked.
      {.name = "ShortHelpRunsNoCheck",
       .args = {"ruvo", "-h"},
       .home_files = {{".cli.yaml", "user: zed\n"}},
       .expected = {.out = testing_support::Data("ruvo_help.txt")}},
      {.name = "HelpAmongFlagsRunsNoCheck",
       .args = {"ruvo", "-u", "zed", "--help", "-c", "ssh://x"},
       .env = {{"TERVIO_USER", ""}},
       .expected = {.out = testing_support::Data("ruvo_help.txt")}},
      parse_error(
          "BadBoolOnLongOnlyFlag", Ruvo({"--composer_update_constraints=yes"}),
          R"(invalid argument "yes" for "--composer_update_constraints" flag: )" + bool_words),
      parse_error("BadBoolOnShorthand", {"ruvo", "-v=on"},
                  R"(invalid argument "on" for "-v, --verbose" flag: )" + bool_words),
      parse_error("NamesAreCaseSensitive", {"ruvo", "--User", "zed"}, "unknown flag: --User"),
      parse_error("NamesUseUnderscores", {"ruvo", "--git-host", "h"}, "unknown flag: --git-host"),
      parse_error("ValueMissingAtEnd", {"ruvo", "-u", "zed", "--git_clone_url"},
                  "flag needs an argument: --git_clone_url"),
      parse_error("ShorthandValueMissingInCluster", {"ruvo", "-vc"},
                  "flag needs an argument: 'c' in -c"),
      parse_error("UnknownShorthandInCluster", {"ruvo", "-vGu", "zed"},
                  "unknown shorthand flag: 'G' in -Gu"),
  };
  // Every accepted boolean word, through both spellings of the flag.
  const std::vector<std::pair<std::string, bool>> words = {
      {"1", true},    {"t", true},      {"T", true},      {"TRUE", true},
      {"true", true}, {"True", true},   {"0", false},     {"f", false},
      {"F", false},   {"FALSE", false}, {"false", false}, {"False", false},
  };
  for (const auto& [word, on] : words) {
    const std::string flag = (word.size() == 1 ? "-v=" : "--verbose=") + word;
    cases.push_back({.name = "BoolWord" + (word == "1"   ? "One"
                                           : word == "0" ? "Zero"
                                                         : word),
                     .args = Ruvo({flag}),
                     .expected = on ? Passed(Dump()) : Passed()});
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Forms, ChecksTest, testing::ValuesIn(FormCases()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
