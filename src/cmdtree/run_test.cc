#include "cmdtree/run.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "cmdtree/platform.h"
#include "cmdtree/screens.h"
#include "cmdtree/test_tree.h"
#include "console/console.h"

namespace cmdtree {
namespace {

// What the steps of an invocation did, in order; the initialiser list is process-wide, so one
// initialiser records into it for every test. When an invocation has argument memory, the
// initialiser records it too, as it stands then.
std::vector<std::string> events;
std::span<char*> memory_seen;

void RegisterRecordingInitialiser() {
  static const bool registered = [] {
    OnInitialize([] {
      std::string event = "init";
      for (const char* word : memory_seen) event += std::string(" ") + word;
      events.push_back(event);
    });
    return true;
  }();
  (void)registered;
}

struct Invocation {
  std::string out, err;
  base::Status status;
};

Invocation Invoke(Command& root, const Words& words, std::span<char*> memory = {}) {
  RegisterRecordingInitialiser();
  events.clear();
  memory_seen = memory;
  Invocation result;
  console::Stream out(&result.out);
  console::Stream err(&result.err);
  result.status = ExecuteTree(root, words, out, err, memory);
  memory_seen = {};
  return result;
}

Action Record(std::string what) {
  return [what](Command& command, const Words& words) -> base::Status {
    events.push_back(what + " " + command.Path() + " " + base::QuoteList(words));
    return {};
  };
}

TEST(ExecuteTreeTest, StepsOfARunInOrder) {
  auto root = NewTestTree();
  Command& ruvo = *root->children[0];
  root->persistent_pre_run = Record("root-hook");
  ruvo.args_validator = Record("validate");
  ruvo.run = Record("run");
  Invocation r = Invoke(*root, {"ruvo", "a", "-v", "b"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(events,
            (std::vector<std::string>{"init", "validate app ruvo [`a` `b`]",
                                      "root-hook app ruvo [`a` `b`]", "run app ruvo [`a` `b`]"}));

  // Only the nearest persistent pre-run hook runs.
  ruvo.persistent_pre_run = Record("own-hook");
  r = Invoke(*root, {"ruvo"});
  EXPECT_EQ(events, (std::vector<std::string>{"init", "validate app ruvo []",
                                              "own-hook app ruvo []", "run app ruvo []"}));
}

TEST(ExecuteTreeTest, InitialisersRunForRunnableCommandsOnly) {
  struct Case {
    Words words;
    bool initialised;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"-h"}, false},
      {{"--version"}, false},
      {{"ruvo", "--help"}, false},
      {{"group"}, false},
      {{"ruvo", "--nosuch"}, false},
      {{"nosuch"}, false},
      {{"ruvo"}, true},
      {{"help"}, true},
      {{"help", "nosuch"}, true},
      {{"completion", "zsh", "extra"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::QuoteList(c.words));
    auto root = NewTestTree();
    (void)Invoke(*root, c.words);
    EXPECT_EQ(events,
              c.initialised ? std::vector<std::string>{"init"} : std::vector<std::string>{});
  }
}

TEST(ExecuteTreeTest, RequiredFlagsNotGivenAreNamedInNameOrder) {
  auto root = NewTestTree();
  Command& ruvo = *root->children[0];
  ruvo.persistent_pre_run = [](Command& command, const Words&) -> base::Status {
    for (const char* name : {"user", "pass", "git_host"}) FindFlag(command, name)->required = true;
    return {};
  };
  ruvo.run = Record("run");
  const Invocation r = Invoke(*root, {"ruvo", "-p", "x"});
  const std::string message = "required flag(s) \"git_host\", \"user\" not set";
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().message, message);
  EXPECT_EQ(r.err, "Error: " + message + "\n" + UsageText(ruvo) + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(events, std::vector<std::string>{"init"});
}

TEST(ExecuteTreeTest, HelpAndVersionFlagsExistOnlyOnceExecuted) {
  auto root = NewTestTree();
  Command& ruvo = *root->children[0];
  EXPECT_EQ(FindFlag(ruvo, "help"), nullptr);
  ASSERT_TRUE(Invoke(*root, {"ruvo"}).status.ok());
  EXPECT_NE(FindFlag(ruvo, "help"), nullptr);
  EXPECT_EQ(FindFlag(*root, "help"), nullptr);
  EXPECT_EQ(FindFlag(*root, "version"), nullptr);

  // Through the help command the root gets its help flag but no version flag.
  const Invocation r = Invoke(*root, {"help"});
  EXPECT_EQ(r.out, HelpScreen(*root));
  EXPECT_NE(FindFlag(*root, "help"), nullptr);
  EXPECT_EQ(FindFlag(*root, "version"), nullptr);
}

TEST(ExecuteTreeTest, VersionFlagLeavesATakenShorthandAlone) {
  auto root = NewTestTree();
  root->persistent_flags.AddBool("verbose", 'v', false, "Verbose");
  const Invocation r = Invoke(*root, {"--version"});
  EXPECT_EQ(r.out, "app version 9.9.9\n");
  EXPECT_EQ(FindFlag(*root, "version")->shorthand, '\0');
  EXPECT_EQ(FindFlag(*root, "verbose")->value, "false");
}

TEST(ExecuteTreeTest, CompletionRequestCommandOnlyWhenInvoked) {
  auto root = NewTestTree();
  ASSERT_TRUE(Invoke(*root, {"ruvo"}).status.ok());
  std::vector<std::string> names;
  for (const auto& child : root->children) names.emplace_back(child->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"ruvo", "group", "secret", "ghost", "help", "completion"}));

  root = NewTestTree();
  const Invocation r = Invoke(*root, {"__complete"});
  EXPECT_EQ(r.status.error().message, "requires at least 1 arg(s), only received 0");
  EXPECT_EQ(r.err, R"(Error: requires at least 1 arg(s), only received 0
Usage:
  app __complete [command-line]

Flags:
  -h, --help   help for __complete

Global Flags:
      --config string   config file

)");
  EXPECT_EQ(root->children.back()->Name(), "__complete");
}

TEST(ExecuteTreeTest, HelpTopicWordsAreQuotedAsAList) {
  auto root = NewTestTree();
  const Invocation r = Invoke(*root, {"help", "nosuch", "two words", "\x1b[2J"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown help topic [`nosuch` `two words` \"\\x1b[2J\"]\n" + UsageText(*root));
}

TEST(ExecuteTreeTest, RunActionsWriteToTheInvocationStreams) {
  auto root = NewTestTree();
  root->children[0]->run = [](Command&, const Words&) -> base::Status {
    console::Out().Write("to out\n");
    console::Err().Write("to err\n");
    return {};
  };
  const Invocation r = Invoke(*root, {"ruvo"});
  EXPECT_EQ(r.out, "to out\n");
  EXPECT_EQ(r.err, "to err\n");
  EXPECT_EQ(&console::Out(), &console::Stream::StandardOutput());
  EXPECT_EQ(&console::Err(), &console::Stream::StandardError());
}

// For the table below: a host's secret part is what stands between "//" and "@".
std::string_view HostSecret(std::string_view host) {
  const size_t start = host.find("//");
  const size_t at = host.rfind('@');
  if (start == std::string_view::npos || at == std::string_view::npos || at < start) return {};
  return host.substr(start + 2, at - start - 2);
}

struct BlankCase {
  Words words, memory_after;
  std::string init = {};  // the memory as the initialiser saw it; "": it did not run
};

// Right after the parse, and before anything else runs, the secret parts of the values the parser
// set are blanked in the argument memory: in every form the parser reads, wherever lookup found
// the command word, and even when the words then fail to parse or ask for help.
TEST(ExecuteTreeTest, SecretValuesAreBlankedInTheArgumentMemory) {
  const std::vector<BlankCase> cases = {
      {{"ruvo", "-p", "pw", "-u", "me"}, {"ruvo", "-p", "**", "-u", "me"}, "ruvo -p ** -u me"},
      {{"ruvo", "-ppw"}, {"ruvo", "-p**"}, "ruvo -p**"},
      {{"ruvo", "-p=pw"}, {"ruvo", "-p=**"}, "ruvo -p=**"},
      {{"ruvo", "-vppw"}, {"ruvo", "-vp**"}, "ruvo -vp**"},
      {{"ruvo", "-vp", "pw"}, {"ruvo", "-vp", "**"}, "ruvo -vp **"},
      {{"ruvo", "--pass", "pw"}, {"ruvo", "--pass", "**"}, "ruvo --pass **"},
      {{"ruvo", "--pass=pw=x"}, {"ruvo", "--pass=****"}, "ruvo --pass=****"},
      {{"ruvo", "--pass=", "-p", ""}, {"ruvo", "--pass=", "-p", ""}, "ruvo --pass= -p "},
      // A value that looks like a flag is still a value; the value of another flag is not one.
      {{"ruvo", "-u", "-p", "-p", "-u"}, {"ruvo", "-u", "-p", "-p", "**"}, "ruvo -u -p -p **"},
      {{"ruvo", "--user", "pw", "pw"}, {"ruvo", "--user", "pw", "pw"}, "ruvo --user pw pw"},
      {{"ruvo", "-p", "a", "-p", "b"}, {"ruvo", "-p", "*", "-p", "*"}, "ruvo -p * -p *"},
      {{"ruvo", "--", "-p", "pw"}, {"ruvo", "--", "-p", "pw"}, "ruvo -- -p pw"},
      // Only the secret part of a value that has one.
      {{"ruvo", "--git_host", "https://u:pw@h/x", "--git_host=s://a@b@c"},
       {"ruvo", "--git_host", "https://****@h/x", "--git_host=s://***@c"},
       "ruvo --git_host https://****@h/x --git_host=s://***@c"},
      // The words before the command word, and a value that spells the command's name.
      {{"-p", "pw", "ruvo"}, {"-p", "**", "ruvo"}, "-p ** ruvo"},
      {{"ruvo", "-vp", "ruvo"}, {"ruvo", "-vp", "****"}, "ruvo -vp ****"},
      {{"--config", "-p", "ruvo", "-p", "pw"},
       {"--config", "-p", "ruvo", "-p", "**"},
       "--config -p ruvo -p **"},
      // Nothing runs after these, but the secrets are gone all the same.
      {{"ruvo", "-p", "pw", "-h"}, {"ruvo", "-p", "**", "-h"}},
      {{"ruvo", "-p", "pw", "--unknown", "-p", "x"}, {"ruvo", "-p", "**", "--unknown", "-p", "x"}},
      {{"ruvo", "-p"}, {"ruvo", "-p"}},
      // A completion request parses none of its words, but they are read for secrets as a run
      // would read them, the word being completed too, before the initialisers run. Unknown flags
      // (the help flag does not exist yet) do not end the reading.
      {{"__complete", "ruvo", "-p", "pw", ""},
       {"__complete", "ruvo", "-p", "**", ""},
       "__complete ruvo -p ** "},
      {{"__complete", "ruvo", "-u", "me", "-p", "pw"},
       {"__complete", "ruvo", "-u", "me", "-p", "**"},
       "__complete ruvo -u me -p **"},
      {{"__completeNoDesc", "ruvo", "--git_host=https://u:pw@h/x", "-h", "-vppw", "--pass="},
       {"__completeNoDesc", "ruvo", "--git_host=https://****@h/x", "-h", "-vp**", "--pass="},
       "__completeNoDesc ruvo --git_host=https://****@h/x -h -vp** --pass="},
      {{"__complete", "-p", "pw", "ruvo", "--unknown", "-x=pw", "-xp", "pw", "-"},
       {"__complete", "-p", "**", "ruvo", "--unknown", "-x=pw", "-xp", "**", "-"},
       "__complete -p ** ruvo --unknown -x=pw -xp ** -"},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(base::QuoteList(c.words));
    auto root = NewTestTree();
    Command& ruvo = *root->children[0];
    FindFlag(ruvo, "pass")->secret = true;
    FindFlag(ruvo, "git_host")->secret_part = HostSecret;
    Words memory_words = c.words;
    std::vector<char*> memory;
    for (std::string& word : memory_words) memory.push_back(word.data());
    Invoke(*root, c.words, memory);
    EXPECT_EQ(memory_words, c.memory_after);
    EXPECT_EQ(events.empty() ? "" : events[0], c.init.empty() ? "" : "init " + c.init);
  }
}

// Memory that is not one word for each word is left alone.
TEST(ExecuteTreeTest, ArgumentMemoryOfAnotherShapeIsLeftAlone) {
  auto root = NewTestTree();
  FindFlag(*root->children[0], "pass")->secret = true;
  std::string a = "ruvo", b = "-p", c = "pw";
  std::vector<char*> memory = {a.data(), b.data()};
  Invoke(*root, {"ruvo", "-p", "pw"}, memory);
  EXPECT_EQ(a + b + c, "ruvo-ppw");
}

#ifdef __linux__
// The first thing the process does: no core file, nothing for same-user snoopers. Tried in a child,
// so that this test process stays as it was.
TEST(ProtectProcessTest, ProcessBecomesUndumpable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ProtectProcess();
    _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace cmdtree
