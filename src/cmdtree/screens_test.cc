/*
 * Compares whole screens, spaces and line feeds included, with texts written out by hand, so a
 * change in padding or wording fails here. The tests start from the shared tree or a small one of
 * their own and add what the case needs. Since the screens show the tree as it stands, the help
 * command and help flag have to be added before the text is made.
 */
#include "cmdtree/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cmdtree/builtins.h"
#include "cmdtree/test_tree.h"

namespace cmdtree {
namespace {

base::Status Nothing(Command&, const Words&) { return {}; }

// The hidden "secret" and the "ghost" that neither runs nor has subcommands stay out of the list.
// The 16 characters of "much-longer-name" set the column, so "group" gets 11 spaces of padding and
// one more before its description.
TEST(UsageTextTest, ListsAvailableCommandsAndHelpInNameOrder) {
  auto root = NewTestTree();
  auto longer = std::make_unique<Command>();
  longer->use = "much-longer-name";
  longer->short_desc = "Long one";
  longer->run = Nothing;
  root->AddCommand(std::move(longer));
  AddHelpCommand(*root);
  EnsureHelpFlag(*root);
  EXPECT_EQ(UsageText(*root), R"(Usage:
  app [command]

Available Commands:
  group            A group
  help             Help about any command
  much-longer-name Long one
  ruvo             Run it

Flags:
      --config string   config file
  -h, --help            help for app

Use "app [command] --help" for more information about a command.
)");
}

// Each block is padded by its own widest flag: 13 characters for "  -q, --quiet", 21 for the line
// with --config.
TEST(UsageTextTest, LaysOutOwnAndInheritedFlagsSeparately) {
  auto root = NewTestTree();
  // Children keep the order in which they were added: index 1 is group, whose child leaf inherits
  // --all from it and --config from the root.
  Command& leaf = *root->children[1]->children[0];
  EnsureHelpFlag(leaf);
  EXPECT_EQ(UsageText(leaf), R"(Usage:
  app group leaf [flags]

Flags:
  -h, --help    help for leaf
  -q, --quiet   Quiet

Global Flags:
  -A, --all             All of them
      --config string   config file
)");
}

TEST(UseLineTest, FlagsSuffixRules) {
  Command root;
  root.use = "app";
  auto bare = std::make_unique<Command>();
  bare->use = "bare [things]";
  bare->run = Nothing;
  Command& no_flags = root.AddCommand(std::move(bare));
  EXPECT_EQ(UseLine(no_flags), "app bare [things]");

  no_flags.local_flags.AddBool("quiet", 'q', false, "Quiet");
  EXPECT_EQ(UseLine(no_flags), "app bare [things] [flags]");
  no_flags.use = "bare [flags] [things]";
  EXPECT_EQ(UseLine(no_flags), "app bare [flags] [things]");
  no_flags.use = "bare";
  // The quiet flag still exists here, so only this switch can keep the suffix away.
  no_flags.disable_flags_in_use_line = true;
  EXPECT_EQ(UseLine(no_flags), "app bare");
}

TEST(HelpScreenTest, DescriptionTrimmedThenUsage) {
  auto root = NewTestTree();
  Command& ruvo = *root->children[0];
  ruvo.long_desc = "";
  ruvo.short_desc = "Run it \n\t";
  EXPECT_EQ(HelpScreen(ruvo), "Run it\n\n" + UsageText(ruvo));

  Command& ghost = *root->children[3];  // neither runnable nor with subcommands
  // Without a usage text the description still ends with its empty line.
  EXPECT_EQ(HelpScreen(ghost), "Neither runnable nor a group\n\n");
}

TEST(FlagLinesTest, HiddenFlagsTakeNoRoomAndNoLine) {
  Command command;
  command.local_flags.AddString("name", 'n', "", "Name");
  command.local_flags.AddString("a-very-long-hidden-name", '\0', "", "Hidden").hidden = true;
  const std::vector<const Flag*> flags = std::as_const(command.local_flags).Sorted();
  EXPECT_EQ(FlagLines(flags), "  -n, --name string   Name\n");
}

TEST(VersionLineTest, RootNameAndVersion) {
  auto root = NewTestTree();
  EXPECT_EQ(VersionLine(*root), "app version 9.9.9\n");
}

}  // namespace
}  // namespace cmdtree
