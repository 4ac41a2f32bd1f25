#include "cmdtree/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "cmdtree/builtins.h"
#include "cmdtree/run.h"
#include "cmdtree/test_tree.h"
#include "console/console.h"

namespace cmdtree {
namespace {

using Lines = std::vector<std::string>;

// The test tree as a completion request sees it: the built-in commands added, the request command
// among them, and --config naming a file of two formats.
std::unique_ptr<Command> RequestTree() {
  auto root = NewTestTree();
  root->persistent_flags.Find("config")->value_file_extensions = {"yaml", "json"};
  AddHelpCommand(*root);
  AddCompletionCommand(*root);
  root->AddCommand(NewCompletionRequestCommand());
  return root;
}

struct CompleteCase {
  Words words;  // after the request command's name; the last is being completed
  Lines candidates;
  unsigned directive;
};

const Lines kRootCommands = {
    "completion\tGenerate the autocompletion script for the specified shell", "group\tA group",
    "help\tHelp about any command", "ruvo\tRun it"};
const Lines kShells = {"bash\tGenerate the autocompletion script for bash",
                       "fish\tGenerate the autocompletion script for fish",
                       "powershell\tGenerate the autocompletion script for powershell",
                       "zsh\tGenerate the autocompletion script for zsh"};

// Completes each case's words against a tree of its own and checks candidates and directive.
void ExpectCompletions(const std::vector<CompleteCase>& cases) {
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(base::QuoteList(c.words));
    auto root = RequestTree();
    const Completions got = Complete(*root, c.words);
    EXPECT_EQ(got.candidates, c.candidates);
    EXPECT_EQ(got.directive, c.directive);
  }
}

TEST(CompleteTest, CommandNames) {
  const std::vector<CompleteCase> cases = {
      // Hidden and unavailable commands (secret, ghost, the request command) are never offered.
      {{""}, kRootCommands, 4},
      {{"r"}, {"ruvo\tRun it"}, 4},
      {{"g"}, {"group\tA group"}, 4},
      {{"s"}, {}, 4},
      {{"__"}, {}, 4},
      {{"x"}, {}, 4},
      {{"group", ""}, {"leaf\tA leaf"}, 4},
      {{"completion", ""}, kShells, 4},
      {{"completion", "z"}, {kShells[3]}, 4},
      {{"completion", "bash", "z"}, {}, 4},
      {{"ruvo", "x"}, {}, 4},
      // Lookup's own rules decide where a command word can stand: the word after a flag at the
      // root is its value, "--" ends the command words, and -h takes "ruvo" as its value when
      // nothing follows it (a run would show the root's help).
      {{"--config", "f", "r"}, {"ruvo\tRun it"}, 4},
      {{"-u", "bob", "r"}, {"ruvo\tRun it"}, 4},
      {{"--", "r"}, {}, 4},
      {{"-h", "r"}, {}, 4},
      {{"--config", "f", "ruvo", "--user", "bob", "x"}, {}, 4},
      // The help command completes a path of command names.
      {{"help", ""}, kRootCommands, 4},
      {{"help", "group", ""}, {"leaf\tA leaf"}, 4},
      {{"help", "completion", "f"}, {kShells[1]}, 4},
      {{"help", "ruvo", ""}, {}, 4},
      {{"help", "nosuch", ""}, {}, 1},
      // Unknown command words at the root, and the request command itself, are errors.
      {{"nosuch", ""}, {}, 1},
      {{"nosuch", "-"}, {}, 1},
      {{"__complete", ""}, {}, 1},
  };
  ExpectCompletions(cases);
}

TEST(CompleteTest, Flags) {
  const Lines ruvo_long = {"--composer_update_constraints\tConstraints",
                           "--config\tconfig file",
                           "--git_host\tHost",
                           "--help\thelp for ruvo",
                           "--pass\tPassword",
                           "--user\tUser",
                           "--verbose\tVerbose mode"};
  const std::vector<CompleteCase> cases = {
      // The root's version flag exists only at the root; shorthands follow a single dash.
      {{"-"},
       {"--config\tconfig file", "--help\thelp for app", "-h\thelp for app",
        "--version\tversion for app", "-v\tversion for app"},
       4},
      {{"--"}, {"--config\tconfig file", "--help\thelp for app", "--version\tversion for app"}, 4},
      {{"--v"}, {"--version\tversion for app"}, 4},
      {{"ruvo", "--"}, ruvo_long, 4},
      {{"ruvo", "-"},
       {"--composer_update_constraints\tConstraints", "--config\tconfig file", "--git_host\tHost",
        "--help\thelp for ruvo", "-h\thelp for ruvo", "--pass\tPassword", "-p\tPassword",
        "--user\tUser", "-u\tUser", "--verbose\tVerbose mode", "-v\tVerbose mode"},
       4},
      {{"ruvo", "-u"}, {"-u\tUser"}, 4},
      {{"ruvo", "--git_"}, {"--git_host\tHost"}, 4},
      {{"ruvo", "--nosuch"}, {}, 4},
      // A command without subcommands offers its long flags for an empty word.
      {{"ruvo", ""}, ruvo_long, 4},
      // Flags already given are left out, whatever form they were given in.
      {{"ruvo", "-vu", "bob", "--help", "--pass=x", "--"},
       {"--composer_update_constraints\tConstraints", "--config\tconfig file", "--git_host\tHost"},
       4},
      {{"--config", "f", "ruvo", "--co"}, {"--composer_update_constraints\tConstraints"}, 4},
      {{"ruvo", "--verbose", ""},
       {"--composer_update_constraints\tConstraints", "--config\tconfig file", "--git_host\tHost",
        "--help\thelp for ruvo", "--pass\tPassword", "--user\tUser"},
       4},
      {{"group", "leaf", "-"},
       {"--all\tAll of them", "-A\tAll of them", "--config\tconfig file", "--help\thelp for leaf",
        "-h\thelp for leaf", "--quiet\tQuiet", "-q\tQuiet"},
       4},
      {{"help", "--"}, {"--config\tconfig file", "--help\thelp for help"}, 4},
      {{"completion", "bash", ""},
       {"--config\tconfig file", "--help\thelp for bash",
        "--no-descriptions\tdisable completion descriptions"},
       4},
      // After "--" every word is positional; a malformed flag before the word is an error.
      {{"ruvo", "--", "-"}, {}, 4},
      {{"ruvo", "--", ""}, {}, 4},
      {{"ruvo", "--nosuch", "--"}, {}, 1},
      {{"ruvo", "--verbose=maybe", ""}, {}, 1},
      {{"ruvo", "-x", "-"}, {}, 1},
  };
  ExpectCompletions(cases);
}

TEST(CompleteTest, FlagValues) {
  const Lines extensions = {"yaml", "json"};
  const std::vector<CompleteCase> cases = {
      // --config is persistent: its value is a file with one of its extensions at every level,
      // given apart or after "=".
      {{"--config", ""}, extensions, 8},
      {{"--config", "r"}, extensions, 8},
      {{"ruvo", "--config", "x"}, extensions, 8},
      {{"group", "leaf", "--config", ""}, extensions, 8},
      {{"--config="}, extensions, 8},
      {{"ruvo", "--config=dir/x"}, extensions, 8},
      // Any other flag's value: nothing, and no file names, whatever the word looks like.
      {{"ruvo", "--user", ""}, {}, 4},
      {{"ruvo", "-u", "-"}, {}, 4},
      {{"ruvo", "-vu", ""}, {}, 4},
      {{"ruvo", "--user", "--"}, {}, 4},
      {{"ruvo", "--user="}, {}, 4},
      {{"ruvo", "--verbose="}, {}, 4},
      {{"ruvo", "--nosuch=x"}, {}, 1},
      // A flag's value never counts as a flag awaiting its own value.
      {{"ruvo", "--user", "--pass", ""},
       {"--composer_update_constraints\tConstraints", "--config\tconfig file", "--git_host\tHost",
        "--help\thelp for ruvo", "--pass\tPassword", "--verbose\tVerbose mode"},
       4},
  };
  ExpectCompletions(cases);
}

TEST(AnswerLinesTest, CutsTrimsAndEndsWithTheDirective) {
  const Completions completions = {
      .candidates = {"plain", "  padded\t  usage  ", "two\tfirst line\nsecond line", "\ttab first",
                     "  ", "\n", "tab\tin\tusage"},
      .directive = 6};
  EXPECT_EQ(AnswerLines(completions, true),
            "plain\npadded\t  usage\ntwo\tfirst line\ntab first\ntab\tin\tusage\n:6\n");
  EXPECT_EQ(AnswerLines(completions, false), "plain\npadded\ntwo\ntab\n:6\n");
  EXPECT_EQ(AnswerLines({}, true), ":0\n");
}

TEST(DirectiveLineTest, NamesEveryBit) {
  EXPECT_EQ(DirectiveLine(0), "Completion ended with directive 0 (default)\n");
  EXPECT_EQ(DirectiveLine(4), "Completion ended with directive 4 (no file completion)\n");
  EXPECT_EQ(DirectiveLine(31),
            "Completion ended with directive 31 (error, no space, no file completion, files with "
            "the offered extensions, directories only)\n");
}

struct Invocation {
  std::string out, err;
  base::Status status;
};

Invocation Invoke(Command& root, const Words& words) {
  Invocation result;
  console::Stream out(&result.out);
  console::Stream err(&result.err);
  result.status = ExecuteTree(root, words, out, err);
  return result;
}

TEST(CompletionRequestTest, AnswersWithAndWithoutDescriptions) {
  auto root = NewTestTree();
  Invocation r = Invoke(*root, {"__complete", "completion", "f"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, "fish\tGenerate the autocompletion script for fish\n:4\n");
  EXPECT_EQ(r.err, "Completion ended with directive 4 (no file completion)\n");

  root = NewTestTree();
  r = Invoke(*root, {"__completeNoDesc", ""});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, "completion\ngroup\nhelp\nruvo\n:4\n");

  // Its words are never parsed as its own flags.
  root = NewTestTree();
  r = Invoke(*root, {"__complete", "--help"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, "--help\thelp for app\n:4\n");

  root = NewTestTree();
  r = Invoke(*root, {"__complete", "nosuch", ""});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, ":1\n");
  EXPECT_EQ(r.err, "Completion ended with directive 1 (error)\n");
}

TEST(CompletionScriptTest, MadeForTheRootNameAndTheRequest) {
  struct Case {
    std::string shell;
    std::vector<std::string> lines;  // lines each script must hold, %R standing for the request
  };
  const std::vector<Case> cases = {
      {"bash",
       {"__my_app_complete() {", "complete -o default -F __my_app_complete my-app",
        "    out=$(\"$program\" %R \"${request[@]}\" 2>/dev/null) || return 0"}},
      {"zsh",
       {"#compdef my-app", "_my-app() {",
        "    out=$(\"$program\" %R \"${request[@]}\" 2>/dev/null) || { _files; return }",
        "    compdef _my-app my-app"}},
      {"fish",
       {"function __my_app_complete", "complete -c my-app -f -a '(__my_app_complete)'",
        "    set -l out (command $program %R $request \"$current\" 2>/dev/null)"}},
      {"powershell",
       {"Register-ArgumentCompleter -Native -CommandName 'my-app', 'my-app.exe' -ScriptBlock {",
        "        $out = @(& $program %R @arguments 2>$null)"}},
  };
  for (const Case& c : cases) {
    for (const bool descriptions : {true, false}) {
      SCOPED_TRACE(c.shell + (descriptions ? " with descriptions" : " without descriptions"));
      const base::Result<std::string> script = CompletionScript(c.shell, "my-app", descriptions);
      ASSERT_TRUE(script.ok());
      const std::string request = descriptions ? "__complete " : "__completeNoDesc ";
      for (std::string line : c.lines) {
        if (const size_t at = line.find("%R "); at != line.npos) line.replace(at, 3, request);
        EXPECT_NE(("\n" + script.value()).find("\n" + line + "\n"), std::string::npos) << line;
      }
      // Every placeholder is filled in, and no other name is completed.
      EXPECT_EQ(script.value().find("@NAME@"), std::string::npos);
      EXPECT_EQ(script.value().find("@ID@"), std::string::npos);
      EXPECT_EQ(script.value().find("@REQUEST@"), std::string::npos);
      EXPECT_EQ(script.value().find("tervio"), std::string::npos);
      EXPECT_EQ(script.value().back(), '\n');
    }
  }
  EXPECT_EQ(CompletionScript("tcsh", "my-app", true).error().message,
            "no completion script for the shell \"tcsh\"");
}

}  // namespace
}  // namespace cmdtree
