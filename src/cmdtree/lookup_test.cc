#include "cmdtree/lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "cmdtree/builtins.h"
#include "cmdtree/test_tree.h"

namespace cmdtree {
namespace {

struct LookupCase {
  Words words;
  std::string path;  // of the command found
  Words left;        // words left for it
  std::string error = {};
};

TEST(LookupTest, FindsCommandWordsPastFlags) {
  const std::vector<LookupCase> cases = {
      {{}, "app", {}},
      {{""}, "app", {""}},
      {{"ruvo", "-u", "bob"}, "app ruvo", {"-u", "bob"}},
      // At the root -u is unknown, so it is taken to have a value and bob is skipped.
      {{"-u", "bob", "ruvo"}, "app ruvo", {"-u", "bob"}},
      // A value flag with only one word after it ends the search.
      {{"-v", "ruvo"}, "app", {"-v", "ruvo"}},
      {{"--config", "c.yaml", "ruvo"}, "app ruvo", {"--config", "c.yaml"}},
      {{"--config=c.yaml", "ruvo"}, "app ruvo", {"--config=c.yaml"}},
      {{"-vu", "ruvo", "x"}, "app ruvo", {"-vu", "x"}},
      {{"--", "ruvo"}, "app", {"--", "ruvo"}},
      {{"ruvo", "extra", "words"}, "app ruvo", {"extra", "words"}},
      {{"group", "leaf", "-q"}, "app group leaf", {"-q"}},
      // A bool flag known at the level takes no value; any other flag takes the next word.
      {{"group", "-A", "leaf"}, "app group leaf", {"-A"}},
      {{"group", "--all", "leaf"}, "app group leaf", {"--all"}},
      {{"group", "--config", "leaf"}, "app group", {"--config", "leaf"}},
      {{"group", "-q", "x", "leaf"}, "app group leaf", {"-q", "x"}},
      {{"group", "nosuch"}, "app group", {"nosuch"}},
      {{"secretAlias", "x"}, "app secret", {"x"}},
      // The command word is removed where it stands, not where the same text first occurs.
      {{"--config", "ruvo", "-xy", "ruvo"}, "app ruvo", {"--config", "ruvo", "-xy"}},
      {{"Ruvo"},
       "app",
       {"Ruvo"},
       "unknown command \"Ruvo\" for \"app\"\n\nDid you mean this?\n\truvo\n"},
      {{"--config", "c", "nosuch", "ruvo"},
       "app",
       {"--config", "c", "nosuch", "ruvo"},
       "unknown command \"nosuch\" for \"app\""},
      {{"\x1b[2J"}, "app", {"\x1b[2J"}, R"(unknown command "\x1b[2J" for "app")"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(base::QuoteList(c.words));
    auto root = NewTestTree();
    const Found found = Lookup(*root, c.words);
    EXPECT_EQ(found.command->Path(), c.path);
    EXPECT_EQ(found.words, c.left);
    EXPECT_EQ(found.status.ok() ? "" : found.status.error().message, c.error);
  }
}

TEST(LookupTest, RemembersTheNameTyped) {
  auto root = NewTestTree();
  EXPECT_EQ(Lookup(*root, {"secretAlias"}).command->called_as, "secretAlias");
  EXPECT_EQ(Lookup(*root, {"secret"}).command->called_as, "secret");
}

TEST(LookupTest, HugeInputStaysCheap) {
  auto root = NewTestTree();
  Words many(100000, "x");
  many.push_back("ruvo");
  many.insert(many.begin(), "-u");  // -u takes the first x as its value
  Found found = Lookup(*root, many);
  EXPECT_EQ(found.status.error().message, "unknown command \"x\" for \"app\"");

  const std::string huge(1 << 20, 'r');
  found = Lookup(*root, {huge});
  EXPECT_EQ(found.status.error().message, "unknown command \"" + huge + "\" for \"app\"");

  found = Lookup(*root, {"ruvo", "--" + huge, huge});
  EXPECT_EQ(found.command->Path(), "app ruvo");
}

TEST(SuggestionsTest, CloseOrPrefixAvailableNamesOnly) {
  auto root = NewTestTree();
  AddHelpCommand(*root);  // never suggested
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rvuo", "ruvo"}, {"RUVO", "ruvo"}, {"ruvoo", "ruvo"}, {"rv", "ruvo"},
      {"r", "ruvo"},    {"grp", "group"}, {"GR", "group"},   {"h", ""},
      {"hlp", ""},      {"secre", ""},    {"ghost", ""},     {"xyzw", ""},
  };
  for (const auto& [word, suggested] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Suggestions(*root, word),
              suggested.empty() ? "" : "\n\nDid you mean this?\n\t" + suggested + "\n");
  }
}

TEST(SuggestionsTest, InInsertionOrder) {
  Command root;
  root.use = "app";
  for (const char* name : {"rust", "ruby", "rubble"}) {
    auto child = std::make_unique<Command>();
    child->use = name;
    child->run = [](Command&, const Words&) -> base::Status { return {}; };
    root.AddCommand(std::move(child));
  }
  EXPECT_EQ(Suggestions(root, "ru"), "\n\nDid you mean this?\n\trust\n\truby\n\trubble\n");
}

}  // namespace
}  // namespace cmdtree
