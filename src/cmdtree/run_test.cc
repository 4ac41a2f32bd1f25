#include "cmdtree/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "cmdtree/screens.h"
#include "cmdtree/test_tree.h"
#include "console/console.h"

namespace cmdtree {
namespace {

// What the steps of an invocation did, in order; the initialiser list is process-wide, so one
// initialiser records into it for every test.
std::vector<std::string> events;

void RegisterRecordingInitialiser() {
  static const bool registered = [] {
    OnInitialize([] { events.push_back("init"); });
    return true;
  }();
  (void)registered;
}

struct Invocation {
  std::string out, err;
  base::Status status;
};

Invocation Invoke(Command& root, const Words& words) {
  RegisterRecordingInitialiser();
  events.clear();
  Invocation result;
  console::Stream out(&result.out);
  console::Stream err(&result.err);
  result.status = ExecuteTree(root, words, out, err);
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

}  // namespace
}  // namespace cmdtree
