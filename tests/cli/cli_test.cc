// Black-box tables: the built program with exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_case.h"
#include "run_cli.h"
#include "temp_dir.h"

namespace {

using testing_support::CliCase;
using testing_support::CliOptions;
using testing_support::CliResult;
using testing_support::Data;
using testing_support::ExpectCli;
using testing_support::RunCli;

// The parameter is a whole case, so one test body serves the Screens, Errors and Large tables
// alike. A new case needs only a new table entry.
class CliTest : public testing::TestWithParam<CliCase> {};

// GoogleTest joins prefix, suite, test and case name, so the first screen case runs as
// Screens/CliTest.ExactStreamsAndStatus/NoWords, which is the form to use in a filter.
TEST_P(CliTest, ExactStreamsAndStatus) { ExpectCli(GetParam()); }

// The line break belongs to the expected text because output is compared exactly. The screen table
// and the renamed-program test both use it.
const std::string kVersionLine = "tervio-cli version 1.0.1\n";

// Runs that end in a help or version screen. A case that leaves out .err or .status relies on the
// defaults of the expected type, so only the stream with text is spelled out.
std::vector<CliCase> ScreenCases() {
  // These three texts are each expected by several cases, so they are loaded once here; texts
  // needed by one case are loaded in place.
  const std::string root_help = Data("root_help.txt");
  const std::string ruvo_help = Data("ruvo_help.txt");
  const std::string completion_help = Data("completion_help.txt");
  // Word order matters in several cases. A version flag ahead of "ruvo" prints the version, while
  // the error table has "ruvo --version" refused as an unknown flag. In "-vh" the help flag is the
  // second letter of a cluster and still wins, even after a stray word. An unknown help topic is
  // the one screen that goes to standard error.
  return {
      {.name = "NoWords", .args = {}, .expected = {.out = root_help}},
      {.name = "ShortHelp", .args = {"-h"}, .expected = {.out = root_help}},
      {.name = "LongHelp", .args = {"--help"}, .expected = {.out = root_help}},
      {.name = "EmptyWord", .args = {""}, .expected = {.out = root_help}},
      // -h is taken to have a value at the root, so lookup stops there.
      {.name = "HelpFlagBeforeRuvo", .args = {"-h", "ruvo"}, .expected = {.out = root_help}},
      {.name = "ConfigThenHelp",
       .args = {"--config", "x.yaml", "--help"},
       .expected = {.out = root_help}},
      {.name = "HelpCommand",
       .args = {"help"},
       .expected = {.out = Data("root_help_no_version.txt")}},
      {.name = "HelpRuvo", .args = {"help", "ruvo"}, .expected = {.out = ruvo_help}},
      {.name = "RuvoHelp", .args = {"ruvo", "--help"}, .expected = {.out = ruvo_help}},
      {.name = "RuvoHelpAfterWords",
       .args = {"ruvo", "extra", "-vh"},
       .expected = {.out = ruvo_help}},
      {.name = "HelpUnknownTopic",
       .args = {"help", "nosuch"},
       .expected = {.err = "Unknown help topic [`nosuch`]\n" + Data("root_usage_config_only.txt")}},
      {.name = "Completion", .args = {"completion"}, .expected = {.out = completion_help}},
      {.name = "CompletionWithWord",
       .args = {"completion", "nosuch"},
       .expected = {.out = completion_help}},
      {.name = "BashHelp",
       .args = {"completion", "bash", "--help"},
       .expected = {.out = Data("bash_help.txt")}},
      {.name = "ZshHelp",
       .args = {"completion", "zsh", "--help"},
       .expected = {.out = Data("zsh_help.txt")}},
      {.name = "ShortVersion", .args = {"-v"}, .expected = {.out = kVersionLine}},
      {.name = "LongVersion", .args = {"--version"}, .expected = {.out = kVersionLine}},
      {.name = "VersionBeforeRuvo", .args = {"-v", "ruvo"}, .expected = {.out = kVersionLine}},
  };
}
// The lambda turns the case's name into the last part of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names within one table must be unique.
INSTANTIATE_TEST_SUITE_P(Screens, CliTest, testing::ValuesIn(ScreenCases()),
                         [](const auto& p) { return p.param.name; });

// The message goes to standard error after "Error: " and is repeated alone on standard output.
CliCase Failure(std::string name, std::vector<std::string> args, const std::string& message,
                const std::string& after) {
  // For "ruvo -u" the output is "flag needs an argument: 'u' in -u" and a line break, and the
  // error stream has the same line behind "Error: " followed by `after`. A message that ends in
  // its own line break, as the suggestions do, therefore leaves an empty line on both streams.
  // `after` is appended as it is and must bring its own line break.
  return {
      .name = std::move(name),
      .args = std::move(args),
      .expected = {.out = message + "\n", .err = "Error: " + message + "\n" + after, .status = 1}};
}

// Refused command lines, each expected to exit with status 1. What follows the message depends on
// how far the lookup got: an unknown word at the root gets the one-line hint, while a mistake
// under a subcommand gets that subcommand's usage.
std::vector<CliCase> ErrorCases() {
  const std::string run_help = "Run 'tervio-cli --help' for usage.\n";
  // The added line break comes after the whole usage text, on top of whatever the data file itself
  // ends with.
  const std::string ruvo_usage = Data("ruvo_usage.txt") + "\n";
  // In the escaping cases the argument holds real bytes, while the raw string R"(...)" holds the
  // visible escape: byte 0x07 goes in and the two characters \a are expected. The literal before
  // "evil" is split because a hex escape takes in every hex digit that follows, and the "e" would
  // otherwise join \xae. For "-vx" the v is accepted first, so the message names only the rest,
  // "'x' in -x".
  return {
      Failure("UnknownCommandCloseToRuvo", {"rvuo"},
              "unknown command \"rvuo\" for \"tervio-cli\"\n\nDid you mean this?\n\truvo\n",
              run_help),
      Failure("UnknownCommandPrefixOfCompletion", {"c"},
              "unknown command \"c\" for \"tervio-cli\"\n\nDid you mean this?\n\tcompletion\n",
              run_help),
      Failure("UnknownCommandHelpNeverSuggested", {"h"}, "unknown command \"h\" for \"tervio-cli\"",
              run_help),
      Failure("UnknownCommandAfterConfig", {"--config", "c.yaml", "nosuch"},
              "unknown command \"nosuch\" for \"tervio-cli\"", run_help),
      Failure("ControlCharactersEscaped", {"\x1b]0;title\x07\r"},
              R"(unknown command "\x1b]0;title\a\r" for "tervio-cli")", run_help),
#ifndef _WIN32
      // A Windows command line is UTF-16 text: bytes that are not UTF-8 cannot reach the program.
      Failure("InvisibleAndInvalidBytesEscaped",
              {"\xe2\x80\xae"
               "evil\xff"},
              R"(unknown command "\u202eevil\xff" for "tervio-cli")", run_help),
#endif
      // On Windows the words come from the UTF-16 command line, a surrogate pair included.
      Failure("NonAsciiWordKeptAsUtf8", {"gr\xc3\xbc\xc3\x9f\xf0\x9f\x98\x80"},
              "unknown command \"gr\xc3\xbc\xc3\x9f\xf0\x9f\x98\x80\" for \"tervio-cli\"",
              run_help),
      Failure("RuvoVersionFlag", {"ruvo", "--version"}, "unknown flag: --version", ruvo_usage),
      Failure("RuvoShorthandWithoutValue", {"ruvo", "-u"}, "flag needs an argument: 'u' in -u",
              ruvo_usage),
      Failure("RuvoLongWithoutValue", {"ruvo", "--user"}, "flag needs an argument: --user",
              ruvo_usage),
      Failure("RuvoUnknownShorthandInCluster", {"ruvo", "-vx"}, "unknown shorthand flag: 'x' in -x",
              ruvo_usage),
      Failure("RuvoBadBool", {"ruvo", "--verbose=no"},
              "invalid argument \"no\" for \"-v, --verbose\" flag: expected a boolean: 1, 0, t, f, "
              "T, F, true, false, True, False, TRUE or FALSE",
              ruvo_usage),
      Failure("RuvoBadSyntax", {"ruvo", "---user"}, "bad flag syntax: ---user", ruvo_usage),
      Failure("ShellFlagOnCompletion", {"completion", "--no-descriptions", "bash"},
              "unknown flag: --no-descriptions", Data("completion_usage.txt") + "\n"),
      Failure("WordAfterShell", {"completion", "zsh", "extra"},
              "unknown command \"extra\" for \"tervio-cli completion zsh\"",
              Data("zsh_usage.txt") + "\n"),
      Failure("CompletionRequestWithoutWords", {"__complete"},
              "requires at least 1 arg(s), only received 0",
              "Usage:\n  tervio-cli __complete [command-line]\n\nFlags:\n"
              "  -h, --help   help for __complete\n\nGlobal Flags:\n"
              "      --config string   config file (default is $HOME/.tervio-cli.yaml)\n\n"),
  };
}
INSTANTIATE_TEST_SUITE_P(Errors, CliTest, testing::ValuesIn(ErrorCases()),
                         [](const auto& p) { return p.param.name; });

#ifndef _WIN32
// Windows command lines hold at most 32 767 characters.
std::vector<CliCase> LargeCases() {
  // Each word takes two bytes with its terminator, about 200,000 bytes in all, which is far past
  // the Windows limit.
  std::vector<std::string> many(100000, "x");
  // Copied before the insertion below, so `many` keeps "x" as its first word for the failure case.
  std::vector<std::string> completion_many = many;
  // The command has to come first for the lookup to reach it, which makes 100,001 words in this
  // list.
  completion_many.insert(completion_many.begin(), "completion");
  // The two cases take different paths: under "completion" the extra words still lead to the help
  // screen, while at the root the first "x" is refused and is the only word the message names.
  return {
      {.name = "HundredThousandWordsUnderCompletion",
       .args = completion_many,
       .expected = {.out = Data("completion_help.txt")}},
      Failure("HundredThousandUnknownWords", many, "unknown command \"x\" for \"tervio-cli\"",
              "Run 'tervio-cli --help' for usage.\n"),
  };
}
INSTANTIATE_TEST_SUITE_P(Large, CliTest, testing::ValuesIn(LargeCases()),
                         [](const auto& p) { return p.param.name; });
#endif

// Starts the same program under another file name and checks the three places where the root name
// is printed: the version line, an error with its hint, and the root help.
TEST(CliNameTest, RootNameDoesNotDependOnTheFileName) {
  // Declared first so that it outlives the three runs, which start the program from inside this
  // directory.
  const testing_support::TempDir dir;
#ifdef _WIN32
  // A copy is used here because creating a symbolic link on Windows can need a special privilege.
  // The .exe ending is kept so that the file can still be started.
  const std::filesystem::path renamed = dir.path() / "other-name.exe";
  std::filesystem::copy_file(testing_support::CliProgram(), renamed);
#else
  const std::filesystem::path renamed = dir.path() / "other-name";
  // A link is enough here, since the program is then started through a path that ends in the new
  // name.
  std::filesystem::create_symlink(testing_support::CliProgram(), renamed);
#endif
  const CliOptions options{.program = renamed};

  CliResult r = RunCli({"--version"}, {}, options);
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_EQ(r.status, 0);
  // The word "h" gets no suggestion, as the error table also checks, so the whole error text stays
  // two lines long.
  r = RunCli({"h"}, {}, options);
  EXPECT_EQ(r.err,
            "Error: unknown command \"h\" for \"tervio-cli\"\n"
            "Run 'tervio-cli --help' for usage.\n");
  r = RunCli({}, {}, options);
  EXPECT_EQ(r.out, Data("root_help.txt"));
}

#ifdef _WIN32
// The command interpreter, for the cases that need a shell.
std::filesystem::path Shell() {
  // Built from the SystemRoot variable, so it does not depend on the drive or directory where
  // Windows is installed.
  return testing_support::SystemVariables()["SystemRoot"] + "\\system32\\cmd.exe";
}
#endif

// Two separate captures cannot show which stream was written first. Once the shell sends both into
// one pipe, the order of the bytes in r.out is the order of the writes.
TEST(CliStreamOrderTest, StandardOutputComesAfterStandardError) {
  // Both streams into one pipe, as on a terminal.
#ifdef _WIN32
  const CliOptions options{.program = Shell()};
  // The redirection is part of the command text because the shell, not RunCli, has to join the
  // streams.
  const CliResult r = RunCli(
      {"/c", testing_support::Utf8(testing_support::CliProgram()) + " ruvo -u 2>&1"}, {}, options);
#else
  const CliOptions options{.program = "/bin/sh"};
  // With sh -c the first word after the script becomes $0, so the program's path needs no quoting
  // inside the script. exec replaces the shell, so the exit status checked below is the program's
  // own.
  const CliResult r = RunCli(
      {"-c", "exec \"$0\" ruvo -u 2>&1", testing_support::CliProgram().string()}, {}, options);
#endif
  // The same three pieces that Failure builds, joined in writing order: the "Error: " line, the
  // usage with its extra line break, and last the bare message meant for standard output.
  EXPECT_EQ(r.out, "Error: flag needs an argument: 'u' in -u\n" + Data("ruvo_usage.txt") +
                       "\nflag needs an argument: 'u' in -u\n");
  EXPECT_EQ(r.status, 1);
}

// The harness itself, through a shell: what later cases with files and variables rely on.
#ifdef _WIN32
TEST(RunCliTest, CleanEnvironmentFilesAndWorkingDirectory) {
  // set prints the environment it was given, with what wine adds to every process and what the
  // shell adds for itself.
  CliResult r = RunCli({"/c", "set"}, {{"TERVIO_USER", "bob"}}, {.program = Shell()});
  // Only the names are compared, because values such as the home directory differ from run to run.
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Cutting at the first '=' also drops the carriage return at the end of each line. A line
    // without '=' would be kept whole.
    const std::string name = line.substr(0, line.find('='));
    if (!name.starts_with("WINE") && name != "COMSPEC" && name != "PROMPT") names.push_back(name);
  }
  // The test passes only TERVIO_USER, so the other names show what the harness supplies by itself.
  EXPECT_EQ(names, (std::vector<std::string>{"PATH", "SystemDrive", "SystemRoot", "TERVIO_USER",
                                             "USERPROFILE", "windir"}));

  const testing_support::TempDir work;
  // The key "sub/c.yaml" has a directory in it, so this also checks that parent directories are
  // created.
  CliOptions files{.working_dir = work.path(),
                   .home_files = {{".cli.yaml", "user: a\n"}},
                   .work_files = {{"sub/c.yaml", "user: b\n"}},
                   .program = Shell()};
  // The & runs the commands one after another. dir /b /a prints bare names, hidden ones included,
  // type copies a file, and cd without a word prints the working directory.
  r = RunCli(
      {"/c", "dir /b /a %USERPROFILE% & type %USERPROFILE%\\.cli.yaml & type sub\\c.yaml & cd"}, {},
      files);
  // The line endings differ by source: dir and cd end lines with \r\n, while type passes on the
  // single \n stored in the files.
  EXPECT_EQ(r.out, ".cli.yaml\r\nuser: a\nuser: b\n" + testing_support::Utf8(work.path()) + "\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The home files stay in the options, so this run differs from the one before only in the
  // variable and the command.
  files.unset_home = true;
  // There is no space before the & because echo would print it. Status 3 is neither 0 nor the
  // usual 1, so it shows that the exact value is passed on.
  r = RunCli({"/c", "echo %USERPROFILE%& exit 3"}, {}, files);
  EXPECT_EQ(r.out, "%USERPROFILE%\r\n");  // the shell leaves an unknown variable as written
  EXPECT_EQ(r.status, 3);
}
#else
TEST(RunCliTest, CleanEnvironmentFilesAndWorkingDirectory) {
  // env prints exactly the environment it was given.
  CliResult r = RunCli({}, {{"TERVIO_USER", "bob"}}, {.program = "/usr/bin/env"});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find('=')));
  // HOME and PATH come from the harness and TERVIO_USER from the test. The comparison covers order
  // as well, so an extra or moved variable fails it.
  EXPECT_EQ(names, (std::vector<std::string>{"HOME", "PATH", "TERVIO_USER"}));

  const testing_support::TempDir work;
  // Not const, because unset_home is switched on for the last run while the other options are
  // reused.
  CliOptions files{.working_dir = work.path(),
                   .home_files = {{".cli.yaml", "user: a\n"}},
                   .work_files = {{"sub/c.yaml", "user: b\n"}},
                   .program = "/bin/sh"};
  // ls -A lists dot files but leaves out "." and "..", so one name proves that the home holds
  // nothing else. The working directory's path arrives as $0, and the closing test compares it
  // with $PWD. Being the last command, it decides the exit status.
  r = RunCli({"-c", "ls -A \"$HOME\"; cat \"$HOME/.cli.yaml\" sub/c.yaml; [ \"$PWD\" = \"$0\" ]",
              work.path().string()},
             {}, files);
  EXPECT_EQ(r.out, ".cli.yaml\nuser: a\nuser: b\n");
  EXPECT_EQ(r.err, "");
  // Status 0 is the check on the working directory: a mismatch prints nothing and would show only
  // here.
  EXPECT_EQ(r.status, 0);

  files.unset_home = true;
  // ${HOME-unset} gives "unset" only when the variable does not exist. A HOME that is set but
  // empty would print an empty line, so the two states cannot be confused.
  r = RunCli({"-c", "echo \"${HOME-unset}\"; exit 3"}, {}, files);
  EXPECT_EQ(r.out, "unset\n");
  EXPECT_EQ(r.status, 3);
}
#endif

}  // namespace
