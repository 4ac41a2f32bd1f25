// Black-box tables of where ruvo's settings come from: flags, TERVIO_ variables and the
// configuration file (which one is found, how its format is chosen, what its values read as), and
// the home directory the search starts from. The configuration dump of -v shows what was resolved.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_case.h"
#include "run_cli.h"
#include "ruvo_texts.h"
#include "temp_dir.h"

namespace {

using blackbox::Dump;
using blackbox::FoundConfig;
using blackbox::Passed;
using blackbox::Refused;
using blackbox::Ruvo;
using blackbox::UsingConfig;
using testing_support::CliCase;

class SettingsTest : public testing::TestWithParam<CliCase> {};

TEST_P(SettingsTest, ExactStreamsAndStatus) { testing_support::ExpectCli(GetParam()); }

const std::string kHomeYaml = FoundConfig("@HOME@/.cli.yaml");
// The variable that names the home directory (USERPROFILE on Windows).
const std::string kHome(testing_support::HomeVariable());

std::vector<CliCase> PrecedenceCases() {
  const std::vector<std::string> verbose_without_user = Ruvo({"-v"}, {"user"});
  return {
      {.name = "FlagBeatsVariableAndFile",
       .args = Ruvo({"-v", "--user", "a"}, {"user"}),
       .env = {{"TERVIO_USER", "b"}},
       .home_files = {{".cli.yaml", "user: c\n"}},
       .expected = Passed(Dump({{"user", "a"}}), kHomeYaml)},
      {.name = "VariableBeatsFile",
       .args = verbose_without_user,
       .env = {{"TERVIO_USER", "b"}},
       .home_files = {{".cli.yaml", "user: c\n"}},
       .expected = Passed(Dump({{"user", "b"}}), kHomeYaml)},
      {.name = "FileAlone",
       .args = verbose_without_user,
       .home_files = {{".cli.yaml", "user: c\n"}},
       .expected = Passed(Dump({{"user", "c"}}), kHomeYaml)},
      {.name = "EmptyVariableLetsFileDecide",
       .args = verbose_without_user,
       .env = {{"TERVIO_USER", ""}},
       .home_files = {{".cli.yaml", "user: c\n"}},
       .expected = Passed(Dump({{"user", "c"}}), kHomeYaml)},
      {.name = "EmptyVariableIsNotSet",
       .args = verbose_without_user,
       .env = {{"TERVIO_USER", ""}},
       .expected = Refused({"user"})},
      // Variable names are matched as the system matches them: exactly, but regardless of
      // letter case on Windows.
      {.name = "VariableNameInOtherCase",
       .args = verbose_without_user,
       .env = {{"tervio_user", "b"}, {"TERVIO_user", "b"}},
#ifdef _WIN32
       .expected = Passed(Dump({{"user", "b"}}))},
#else
       .expected = Refused({"user"})},
#endif
      {.name = "VerboseFalseFlagBeatsVariable",
       .args = Ruvo({"--verbose=false"}),
       .env = {{"TERVIO_VERBOSE", "true"}},
       .expected = Passed()},
      {.name = "VerboseFalseShorthandBeatsFile",
       .args = Ruvo({"-v=false"}),
       .home_files = {{".cli.yaml", "verbose: true\n"}},
       .expected = Passed("", kHomeYaml)},
      {.name = "VariableForEverySetting",
       .args = {"ruvo"},
       .env = {{"TERVIO_USER", "ann"},
               {"TERVIO_PASS", "pw"},
               {"TERVIO_VERBOSE", "true"},
               {"TERVIO_OPERATION_VERSION", "1.2.0"},
               {"TERVIO_PLATFORM_VERSION", "8.1"},
               {"TERVIO_COMPOSER_UPDATE_CONSTRAINTS", "T"},
               {"TERVIO_COMPOSER_CONFIG", "{\"a\":1}"},
               {"TERVIO_VCS_PROVIDER", "gitlab"},
               {"TERVIO_GIT_AUTO_MERGE", "false"},
               {"TERVIO_GIT_HOST", "https://other.example"},
               {"TERVIO_GIT_NAMESPACE", "ns"},
               {"TERVIO_GIT_PROJECT", "proj"},
               {"TERVIO_GIT_BRANCH_TARGET", "main"},
               {"TERVIO_GIT_CLONE_URL", "https://git.example/team/app.git"},
               {"TERVIO_GIT_TERVIO_USER", "bot"},
               {"TERVIO_GIT_TERVIO_TOKEN", "tok"}},
       .expected = Passed(Dump({{"operation_version", "1.2.0"},
                                {"platform_version", "8.1"},
                                {"composer_update_constraints", "T"},
                                {"composer_config", "{\"a\":1}"},
                                {"git_host", "https://other.example"},
                                {"git_namespace", "ns"},
                                {"git_project", "proj"}}))},
      // Variables are shown as their text, and only exactly 1, t, T, TRUE, true, True read as
      // true.
      {.name = "VariableOneIsVerbose",
       .args = Ruvo({}),
       .env = {{"TERVIO_VERBOSE", "1"}},
       .expected = Passed(Dump({{"verbose", "1"}}))},
      {.name = "VariableUpperTrueIsVerbose",
       .args = Ruvo({}),
       .env = {{"TERVIO_VERBOSE", "TRUE"}},
       .expected = Passed(Dump({{"verbose", "TRUE"}}))},
      {.name = "VariableYesIsNotVerbose",
       .args = Ruvo({}),
       .env = {{"TERVIO_VERBOSE", "yes"}},
       .expected = Passed()},
      {.name = "VariableOnIsNotVerbose",
       .args = Ruvo({}),
       .env = {{"TERVIO_VERBOSE", "on"}},
       .expected = Passed()},
      {.name = "VariableTwoIsNotVerbose",
       .args = Ruvo({}),
       .env = {{"TERVIO_VERBOSE", "2"}},
       .expected = Passed()},
  };
}
INSTANTIATE_TEST_SUITE_P(Precedence, SettingsTest, testing::ValuesIn(PrecedenceCases()),
                         [](const auto& p) { return p.param.name; });

// What values of the home YAML file read as.
std::vector<CliCase> YamlValueCases() {
  struct Line {
    std::string name, yaml;
    std::map<std::string, std::string> dump;  // changes to the complete run's dump
    std::vector<std::string> given = {};      // settings the line gives instead of a flag
  };
  const std::vector<Line> lines = {
      {"FloatLosesTrailingZero", "platform_version: 8.0\n", {{"platform_version", "8"}}},
      {"FloatShortestForm", "platform_version: 8.10\n", {{"platform_version", "8.1"}}},
      {"QuotedFloatIsText", "platform_version: \"8.0\"\n", {{"platform_version", "8.0"}}},
      {"VersionIsText", "operation_version: 1.2.0\n", {{"operation_version", "1.2.0"}}},
      {"HugeFloatWithoutExponent",
       "composer_config: 1e21\n",
       {{"composer_config", "1000000000000000000000"}}},
      {"YesIsText", "composer_update_constraints: yes\n", {{"composer_update_constraints", "yes"}}},
      {"WholeNumberOneIsVerbose", "verbose: 1\n", {{"verbose", "1"}}, {"verbose"}},
      {"CapitalisedTrueIsBoolean", "verbose: True\n", {}, {"verbose"}},
      {"UpperCaseKeyIsLowered", "User: zed\n", {{"user", "zed"}}, {"user"}},
      {"NestedMapIsNoSetting",
       "git:\n  host: https://elsewhere.example\n",
       {{"git", "map[host:https://elsewhere.example]"}}},
      {"ListOfValues", "tags: [a, 2, true]\n", {{"tags", "[a 2 true]"}}},
      // A number as the password is hidden like text.
      {"NumericPasswordHidden", "pass: 1234\n", {}, {"pass"}},
  };
  std::vector<CliCase> cases;
  for (const Line& line : lines) {
    const bool verbose_flag =
        std::find(line.given.begin(), line.given.end(), "verbose") == line.given.end();
    cases.push_back(
        {.name = line.name,
         .args = Ruvo(verbose_flag ? std::vector<std::string>{"-v"} : std::vector<std::string>{},
                      line.given),
         .home_files = {{".cli.yaml", line.yaml}},
         .expected = Passed(Dump(line.dump), kHomeYaml)});
  }
  // Values that do not make verbose mode: nothing is dumped.
  for (const auto& [name, yaml] : std::vector<std::pair<std::string, std::string>>{
           {"YesIsNotVerbose", "verbose: yes\n"}, {"FloatOneIsNotVerbose", "verbose: 1.0\n"}}) {
    cases.push_back({.name = name,
                     .args = Ruvo({}),
                     .home_files = {{".cli.yaml", yaml}},
                     .expected = Passed("", kHomeYaml)});
  }
  const std::vector<std::string> without_user = Ruvo({"-v"}, {"user"});
  cases.push_back({.name = "EmptyQuotedTextIsSet",
                   .args = without_user,
                   .home_files = {{".cli.yaml", "user: \"\"\n"}},
                   .expected = Passed(Dump({{"user", ""}}), kHomeYaml)});
  cases.push_back({.name = "KeyWithoutValueIsNotSet",
                   .args = without_user,
                   .home_files = {{".cli.yaml", "user:\n"}},
                   .expected = Refused({"user"}, kHomeYaml)});
  cases.push_back(
      {.name = "NestedHostIsNoGitHost",
       .args = Ruvo({"--git_namespace", "team", "--git_project", "app"}, {"git_clone_url"}),
       .home_files = {{".cli.yaml", "git:\n  host: https://git.example\n"}},
       .expected = Refused({"git_clone_url", "git_host"}, kHomeYaml)});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(YamlValues, SettingsTest, testing::ValuesIn(YamlValueCases()),
                         [](const auto& p) { return p.param.name; });

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A JSON file whose one key is "p." `dots` times, then "pass".
std::string DottedPassword(int dots) {
  return "{\"" + Repeated("p.", dots) + "pass\": \"hunter2\"}";
}

// --config names the file: its extension gives the format, and its path is printed as given.
std::vector<CliCase> ExplicitFileCases() {
  // The file supplies user; `dump` is empty unless it also makes verbose mode.
  const auto explicit_file = [](std::string name, std::string file, std::string content,
                                std::string dump) {
    return CliCase{.name = std::move(name),
                   .args = Ruvo({"--config", file}, {"user"}),
                   .work_files = {{file, std::move(content)}},
                   .expected = Passed(dump, UsingConfig(file))};
  };
  return {
      explicit_file("RelativePathPrintedUnchanged", "./my.yaml", "user: zed\nverbose: true\n",
                    Dump({{"user", "zed"}})),
      explicit_file("DotDotPathPrintedUnchanged", "sub/../my.yml", "user: zed\nverbose: true\n",
                    Dump({{"user", "zed"}})),
      {.name = "AbsolutePath",
       .args = Ruvo({"-v", "--config=@WORK@/conf/my.yaml"}, {"user"}),
       .work_files = {{"conf/my.yaml", "user: zed\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), UsingConfig("@WORK@/conf/my.yaml"))},
      // JSON numbers are floating: 1 does not make verbose mode, 8.10 prints as 8.1.
      explicit_file("JsonNumberOneIsNotVerbose", "my.json", R"({"user": "zed", "verbose": 1})", ""),
      explicit_file("JsonValues", "my.json",
                    R"({"User": "zed", "verbose": true, "platform_version": 8.10,
                        "git": {"host": "h"}})",
                    Dump({{"user", "zed"}, {"platform_version", "8.1"}, {"git", "map[host:h]"}})),
      // TOML whole numbers do not read as booleans; dates keep their written form.
      explicit_file("TomlWholeNumberIsNotVerbose", "my.toml", "user = \"zed\"\nverbose = 1\n", ""),
      explicit_file("TomlValues", "my.toml",
                    "user = \"zed\"\nverbose = true\nplatform_version = 8.10\n"
                    "operation_version = 2024-01-02\n[git]\nhost = \"h\"\n",
                    Dump({{"user", "zed"},
                          {"platform_version", "8.1"},
                          {"operation_version", "2024-01-02"},
                          {"git", "map[host:h]"}})),
      // HCL whole numbers read as booleans, as YAML's do.
      explicit_file("HclValues", "my.hcl", "user = \"zed\"\nverbose = 1\nplatform_version = 8.1\n",
                    Dump({{"user", "zed"}, {"verbose", "1"}, {"platform_version", "8.1"}})),
      explicit_file("TfvarsIsHcl", "my.tfvars", "user = \"zed\"\nverbose = true\n",
                    Dump({{"user", "zed"}})),
      explicit_file("PropertiesNestOnDots", "my.properties",
                    "user = zed\nverbose = true\ngit.host = h\n",
                    Dump({{"user", "zed"}, {"git", "map[host:h]"}})),
      explicit_file("PropsIsProperties", "my.props", "user=zed\nverbose=t\n",
                    Dump({{"user", "zed"}, {"verbose", "t"}})),
      explicit_file("DotenvNamesAreKeys", "my.env", "USER=zed\nVERBOSE=1\n",
                    Dump({{"user", "zed"}, {"verbose", "1"}})),
      // A password or Git token under another key is hidden like one at the top, at any depth.
      {.name = "NestedSecretsHiddenIni",
       .args = Ruvo({"-v", "--config", "my.ini"}),
       .work_files = {{"my.ini", "pass=pw1\n[deploy]\ngit_tervio_token=tok1\nuser=me\n"}},
       .expected = Passed(Dump({{"default", "map[pass:DEFINED --HIDDEN--]"},
                                {"deploy", "map[git_tervio_token:DEFINED --HIDDEN-- user:me]"}}),
                          UsingConfig("my.ini"))},
      {.name = "NestedSecretsHiddenYaml",
       .args = Ruvo({"-v", "--config", "my.yaml"}),
       .work_files = {{"my.yaml",
                       "deploy:\n  Pass: pw1\n  stage:\n    git_tervio_token: 1234\n"
                       "    pass: ''\n  list:\n    - git_tervio_token: tok1\n"}},
       .expected = Passed(Dump({{"deploy",
                                 "map[list:[map[git_tervio_token:DEFINED --HIDDEN--]] "
                                 "pass:DEFINED --HIDDEN-- "
                                 "stage:map[git_tervio_token:DEFINED --HIDDEN-- pass:]]"}}),
                          UsingConfig("my.yaml"))},
      {.name = "NestedSecretsHiddenJson",
       .args = Ruvo({"-v", "--config", "my.json"}),
       .work_files = {{"my.json",
                       R"({"deploy": {"PASS": {"a": "pw1"}, "git_tervio_token": "tok1"}})"}},
       .expected = Passed(
           Dump({{"deploy", "map[git_tervio_token:DEFINED --HIDDEN-- pass:DEFINED --HIDDEN--]"}}),
           UsingConfig("my.json"))},
      // An INI file supplies only sectioned keys: none of the settings.
      {.name = "IniKeysLieUnderSections",
       .args = Ruvo({"-v", "--config", "my.ini"}),
       .work_files = {{"my.ini", "user=zed\nverbose=false\n[git]\nhost=h\n"}},
       .expected =
           Passed(Dump({{"default", "map[user:zed verbose:false]"}, {"git", "map[host:h]"}}),
                  UsingConfig("my.ini"))},
      {.name = "IniSuppliesNoSetting",
       .args = Ruvo({"--config", "my.ini"}, {"user"}),
       .work_files = {{"my.ini", "user=zed\n"}},
       .expected = Refused({"user"}, UsingConfig("my.ini"))},
      // A config key inside the file is only a value; the file in use stays the same.
      {.name = "ConfigKeyInFileIsOnlyAValue",
       .args = Ruvo({"-v", "--config", "my.yaml"}),
       .work_files = {{"my.yaml", "config: other.yaml\n"}, {"other.yaml", "user: zed\n"}},
       .expected = Passed(Dump({{"config", "other.yaml"}}), UsingConfig("my.yaml"))},
      {.name = "ConfigVariableIgnored",
       .args = Ruvo({"-v"}, {"user"}),
       .env = {{"TERVIO_CONFIG", "@WORK@/other.yaml"}},
       .home_files = {{".cli.yaml", "user: zed\n"}},
       .work_files = {{"other.yaml", "user: other\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), kHomeYaml)},
      {.name = "EmptyConfigSearchesHome",
       .args = Ruvo({"-v", "--config="}, {"user"}),
       .home_files = {{".cli.yaml", "user: zed\n"}},
       .work_files = {{".cli.yaml", "user: other\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), kHomeYaml)},
      {.name = "ConfigGivenTwiceKeepsLast",
       .args = Ruvo({"-v", "--config", "a.yaml", "--config", "b.yaml"}, {"user"}),
       .work_files = {{"a.yaml", "user: a\n"}, {"b.yaml", "user: b\n"}},
       .expected = Passed(Dump({{"user", "b"}}), UsingConfig("b.yaml"))},
      // A file may nest 1000 levels deep, each "." of a key counted as a level: a password at the
      // end of a key of 1000 parts is hidden like any other; with one part more the file is
      // not used.
      {.name = "DottedPasswordAtTheDepthLimitHidden",
       .args = Ruvo({"-v", "--config", "deep.json"}),
       .work_files = {{"deep.json", DottedPassword(999)}},
       .expected = Passed(Dump({{"p", Repeated("map[p:", 998) + "map[pass:DEFINED --HIDDEN--]" +
                                          Repeated("]", 998)}}),
                          UsingConfig("deep.json"))},
      {.name = "DottedPasswordPastTheDepthLimitRefused",
       .args = Ruvo({"-v", "--config", "deep.json"}),
       .work_files = {{"deep.json", DottedPassword(1000)}},
       .expected = Passed(Dump())},
  };
}
INSTANTIATE_TEST_SUITE_P(ExplicitFile, SettingsTest, testing::ValuesIn(ExplicitFileCases()),
                         [](const auto& p) { return p.param.name; });

// Files that are not used: no line, no message, and the home file is not consulted either.
std::vector<CliCase> UnusedFileCases() {
  struct Unused {
    std::string name, file, content;
  };
  const std::vector<Unused> unused = {
      {"UpperCaseExtension", "my.YAML", "user: zed\n"},
      {"NoExtension", "myconfig", "user: zed\n"},
      {"TrailingDot", "my.", "user: zed\n"},
      {"DotOnlyInDirectoryName", "conf.d/my", "user: zed\n"},
      {"UnsupportedExtension", "my.xml", "user: zed\n"},
      {"MissingFile", "missing.yaml", ""},
      {"Directory", "dir.yaml", ""},
      {"YamlSyntaxError", "my.yaml", "user: [zed\n"},
      {"TopLevelList", "my.yaml", "- user\n- zed\n"},
      {"TopLevelScalar", "my.json", "\"zed\"\n"},
      {"JsonSyntaxError", "my.json", "{\"user\": \"zed\",}\n"},
      {"TomlSyntaxError", "my.toml", "user = zed\n"},
  };
  std::vector<CliCase> cases;
  for (const Unused& u : unused) {
    CliCase c{.name = u.name,
              .args = Ruvo({"--config", u.file}, {"user"}),
              .home_files = {{".cli.yaml", "user: home\n"}},
              .expected = Refused({"user"})};
    if (u.name == "Directory") {
      c.work_files = {{u.file + "/user", "zed\n"}};
    } else if (u.name != "MissingFile") {
      c.work_files = {{u.file, u.content}};
    }
    cases.push_back(std::move(c));
  }
  // With --config the home directory is not needed.
  cases.push_back({.name = "NoHomeNeeded",
                   .args = Ruvo({"--config", "missing.yaml"}, {"user"}),
                   .unset_home = true,
                   .expected = Refused({"user"})});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(UnusedFile, SettingsTest, testing::ValuesIn(UnusedFileCases()),
                         [](const auto& p) { return p.param.name; });

// The search in the home directory: the first candidate that exists and is not a directory is
// the only one read, and always as YAML.
std::vector<CliCase> SearchCases() {
  const std::vector<std::string> without_user = Ruvo({"-v"}, {"user"});
  return {
      {.name = "JsonNameReadAsYaml",
       .args = without_user,
       .home_files = {{".cli.json", "user: zed\n"}, {".cli.yaml", "user: other\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), FoundConfig("@HOME@/.cli.json"))},
      // As JSON, 1 would be a floating number, which does not make verbose mode.
      {.name = "RealJsonReadAsYaml",
       .args = Ruvo({}, {"user"}),
       .home_files = {{".cli.json", "{\"user\": \"zed\", \"verbose\": 1}\n"}},
       .expected =
           Passed(Dump({{"user", "zed"}, {"verbose", "1"}}), FoundConfig("@HOME@/.cli.json"))},
      {.name = "BareNameReadAsYaml",
       .args = without_user,
       .home_files = {{".cli", "user: zed\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), FoundConfig("@HOME@/.cli"))},
      {.name = "BrokenFirstCandidateHidesLaterOne",
       .args = without_user,
       .home_files = {{".cli.toml", "user = \"zed\"\n"}, {".cli.yaml", "user: other\n"}},
       .expected = Refused({"user"})},
      {.name = "SyntaxErrorInFirstCandidateHidesLaterOne",
       .args = without_user,
       .home_files = {{".cli.json", "user: [zed\n"}, {".cli.yaml", "user: other\n"}},
       .expected = Refused({"user"})},
      {.name = "DirectoryPassedOver",
       .args = without_user,
       .home_files = {{".cli.json/user", "other\n"}, {".cli.yaml", "user: zed\n"}},
       .expected = Passed(Dump({{"user", "zed"}}), kHomeYaml)},
      {.name = "EmptyFileIsUsed",
       .args = Ruvo({"-v"}),
       .home_files = {{".cli.yaml", ""}},
       .expected = Passed(Dump(), kHomeYaml)},
      {.name = "DefaultNamedInHelpIsNotSearched",
       .args = without_user,
       .home_files = {{".tervio-cli.yaml", "user: zed\n"}},
       .expected = Refused({"user"})},
      {.name = "WorkingDirectoryNotSearched",
       .args = without_user,
       .work_files = {{".cli.yaml", "user: zed\n"}},
       .expected = Refused({"user"})},
  };
}
INSTANTIATE_TEST_SUITE_P(Search, SettingsTest, testing::ValuesIn(SearchCases()),
                         [](const auto& p) { return p.param.name; });

TEST(SettingsSearchTest, CandidatesTriedInOrder) {
  std::vector<std::string> names = {
      ".cli.json",  ".cli.toml", ".cli.yaml", ".cli.yml",    ".cli.properties",
      ".cli.props", ".cli.prop", ".cli.hcl",  ".cli.tfvars", ".cli.dotenv",
      ".cli.env",   ".cli.ini",  ".cli"};
  // Each file names itself; taking away the one in use uncovers the next.
  while (!names.empty()) {
    SCOPED_TRACE(names.front());
    std::map<std::string, std::string> files;
    for (const std::string& name : names) files[name] = "user: '" + name + "'\n";
    testing_support::ExpectCli({.name = names.front(),
                                .args = Ruvo({"-v"}, {"user"}),
                                .home_files = files,
                                .expected = Passed(Dump({{"user", names.front()}}),
                                                   FoundConfig("@HOME@/" + names.front()))});
    names.erase(names.begin());
  }
}

#ifndef _WIN32
// Making a symbolic link on Windows takes a privilege that a user's session lacks by default.
TEST(SettingsSearchTest, DanglingLinkPassedOver) {
  const testing_support::TempDir home;
  std::filesystem::create_symlink(home.path() / "nowhere.yaml", home.path() / ".cli.json");
  home.Write(".cli.yaml", "user: zed\n");
  testing_support::ExpectCli(
      {.name = "DanglingLink",
       .args = Ruvo({"-v"}, {"user"}),
       .env = {{kHome, home.path().string()}},
       .expected =
           Passed(Dump({{"user", "zed"}}), UsingConfig(home.path().string() + "/.cli.yaml"))});
}

// A pipe is passed over without being opened, so nobody needs to write to it: the run goes on
// with the next candidate. Were it opened, a writer that comes and goes would end the wait and
// the pipe's empty text would be the file in use.
TEST(SettingsSearchTest, PipePassedOver) {
  const testing_support::TempDir home;
  const std::string pipe = (home.path() / ".cli.json").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  home.Write(".cli.yaml", "user: zed\n");
  std::atomic<bool> done = false;
  std::thread writer([&] {
    while (!done) {
      const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  testing_support::ExpectCli(
      {.name = "Pipe",
       .args = Ruvo({"-v"}, {"user"}),
       .env = {{kHome, home.path().string()}},
       .expected =
           Passed(Dump({{"user", "zed"}}), UsingConfig(home.path().string() + "/.cli.yaml"))});
  done = true;
  writer.join();
}
#endif

// The home directory: its variable must hold something, and the searched path is made clean.
std::vector<CliCase> HomeCases() {
  const testing_support::Expected home_error = {.err = blackbox::NoHome(), .status = 1};
  const std::map<std::string, std::string> home_file = {{".cli.yaml", "user: zed\n"}};
  const std::vector<std::string> without_user = Ruvo({"-v"}, {"user"});
  const testing_support::Expected found = Passed(Dump({{"user", "zed"}}), kHomeYaml);
  return {
      {.name = "UnsetForRuvo", .args = {"ruvo"}, .unset_home = true, .expected = home_error},
      {.name = "UnsetForCompleteRun",
       .args = Ruvo({"-v"}),
       .unset_home = true,
       .expected = home_error},
      {.name = "EmptyForRuvo", .args = Ruvo({}), .env = {{kHome, ""}}, .expected = home_error},
      {.name = "UnsetWithEmptyConfig",
       .args = Ruvo({"--config="}),
       .unset_home = true,
       .expected = home_error},
      {.name = "UnsetForHelpCommand", .args = {"help"}, .unset_home = true, .expected = home_error},
      {.name = "UnsetForHelpTopic",
       .args = {"help", "ruvo"},
       .unset_home = true,
       .expected = home_error},
      {.name = "UnsetForCompletionScript",
       .args = {"completion", "bash"},
       .unset_home = true,
       .expected = home_error},
      {.name = "UnsetForCompletionRequest",
       .args = {"__complete", "ruvo", ""},
       .unset_home = true,
       .expected = home_error},
      // Screens shown before any command runs need no home.
      {.name = "UnsetForRuvoHelpFlag",
       .args = {"ruvo", "-h"},
       .unset_home = true,
       .expected = {.out = testing_support::Data("ruvo_help.txt")}},
      {.name = "UnsetForRootHelp",
       .args = {"--help"},
       .unset_home = true,
       .expected = {.out = testing_support::Data("root_help.txt")}},
      {.name = "UnsetForVersion",
       .args = {"--version"},
       .unset_home = true,
       .expected = {.out = "tervio-cli version 1.0.1\n"}},
      // Parsing comes first: a bad flag is reported, not the home.
      {.name = "UnsetWithBadFlag",
       .args = {"ruvo", "--nosuch"},
       .unset_home = true,
       .expected = {.out = "unknown flag: --nosuch\n",
                    .err = "Error: unknown flag: --nosuch\n" +
                           testing_support::Data("ruvo_usage.txt") + "\n",
                    .status = 1}},
      {.name = "RelativeMadeAbsolute",
       .args = without_user,
       .env = {{kHome, "../home"}},
       .home_files = home_file,
       .expected = found},
      {.name = "TrailingSeparatorDropped",
       .args = without_user,
       .env = {{kHome, "@HOME@/"}},
       .home_files = home_file,
       .expected = found},
      {.name = "RedundantElementsRemoved",
       .args = without_user,
       .env = {{kHome, "@WORK@/..//./home/sub/../"}},
       .home_files = home_file,
       .expected = found},
      {.name = "DotIsWorkingDirectory",
       .args = without_user,
       .env = {{kHome, "."}},
       .work_files = home_file,
       .expected = Passed(Dump({{"user", "zed"}}), FoundConfig("@WORK@/.cli.yaml"))},
  };
}
INSTANTIATE_TEST_SUITE_P(Home, SettingsTest, testing::ValuesIn(HomeCases()),
                         [](const auto& p) { return p.param.name; });

// help and the completion commands run initConfig too: the only change a configuration file
// makes to them is the line that names it.
TEST(SettingsBuiltinTest, BuiltinCommandsNameTheFileInUse) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"help"}, {"help", "ruvo"}, {"completion", "bash"}, {"__complete", "ruvo", ""}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const testing_support::TempDir home;
    const std::map<std::string, std::string> env = {
        {std::string(testing_support::HomeVariable()), testing_support::Utf8(home.path())}};
    const testing_support::CliResult without = testing_support::RunCli(args, env);
    home.Write(".cli.yaml", "user: zed\n");
    const testing_support::CliResult with = testing_support::RunCli(args, env);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err,
              FoundConfig(testing_support::Utf8(home.path()) + "/.cli.yaml") + without.err);
    EXPECT_EQ(with.status, without.status);
  }
}

// A home file of aliases that would copy a long text over and over is refused like any file that
// does not parse: help and the completion script come out as without it. Copied in full, these
// thousand aliases would take a gigabyte.
TEST(SettingsBuiltinTest, AliasesOfALongTextRefusedQuietly) {
  std::string yaml = "a: &a " + std::string(1 << 20, 'x') + "\n";
  for (int i = 0; i < 1000; ++i) yaml += "k" + std::to_string(i) + ": *a\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"help"}, {"completion", "bash"}}) {
    SCOPED_TRACE(args.front());
    const testing_support::TempDir home;
    const std::map<std::string, std::string> env = {
        {std::string(testing_support::HomeVariable()), testing_support::Utf8(home.path())}};
    const testing_support::CliResult without = testing_support::RunCli(args, env);
    home.Write(".cli.yaml", yaml);
    const testing_support::CliResult with = testing_support::RunCli(args, env);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err, without.err);
    EXPECT_EQ(with.status, without.status);
  }
}

}  // namespace
