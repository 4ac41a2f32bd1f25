#include "cmdtree/command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cmdtree {
namespace {

std::vector<std::string> Names(const std::vector<Flag*>& flags) {
  std::vector<std::string> names;
  for (const Flag* f : flags) names.push_back(f->name);
  return names;
}

base::Status Succeed(Command&, const Words&) { return {}; }

std::unique_ptr<Command> MakeCommand(std::string_view use, bool runnable = true) {
  auto command = std::make_unique<Command>();
  command->use = std::string(use);
  if (runnable) command->run = Succeed;
  return command;
}

TEST(FlagSetTest, VisitsFlagsInByteOrderOfNames) {
  FlagSet set;
  set.AddString("verbose-log", 'v', "", "");
  set.AddBool("Zeta", '\0', false, "");
  set.AddString("a", 'a', "", "");
  set.AddBool("a-b", '\0', false, "");
  EXPECT_EQ(Names(set.Sorted()), (std::vector<std::string>{"Zeta", "a", "a-b", "verbose-log"}));
}

TEST(FlagSetTest, NewFlagsStartAtTheirDefaults) {
  FlagSet set;
  std::string config = "stale";
  const Flag& str = set.AddString("config", 'c', "app.yaml", "config file", &config);
  EXPECT_EQ(str.value, "app.yaml");
  EXPECT_EQ(str.default_value, "app.yaml");
  EXPECT_FALSE(str.no_opt_default.has_value());
  EXPECT_FALSE(str.changed);
  EXPECT_EQ(config, "app.yaml");  // the target mirrors the value from the start

  const Flag& on = set.AddBool("debug", 'd', true, "");
  EXPECT_EQ(on.value, "true");
  EXPECT_EQ(on.default_value, "true");
  EXPECT_EQ(on.no_opt_default, "true");
  EXPECT_EQ(set.AddBool("quiet", 'q', false, "").value, "false");
}

TEST(FlagSetTest, FindsByNameAndShorthand) {
  FlagSet set;
  EXPECT_EQ(set.Find("user"), nullptr);
  Flag& user = set.AddString("user", 'u', "", "");
  Flag& force = set.AddBool("force", '\0', false, "");
  EXPECT_EQ(set.Find("user"), &user);
  EXPECT_EQ(set.Find("force"), &force);
  EXPECT_EQ(set.Find("use"), nullptr);
  EXPECT_EQ(set.FindShorthand('u'), &user);
  EXPECT_EQ(set.FindShorthand('f'), nullptr);
  // A flag without a shorthand is never found by the "none" shorthand.
  EXPECT_EQ(set.FindShorthand('\0'), nullptr);
  // Flags added later, before and after in name order, leave the earlier ones where they were.
  for (char c = 'a'; c <= 'z'; ++c) {
    set.AddBool(std::string("e-") + c, '\0', false, "");
    set.AddBool(std::string("v-") + c, '\0', false, "");
  }
  EXPECT_EQ(set.Find("user"), &user);
  EXPECT_EQ(set.Find("force"), &force);
  ASSERT_NE(set.Find("v-m"), nullptr);
  EXPECT_EQ(set.Find("v-m")->name, "v-m");
  EXPECT_EQ(set.Find("v-"), nullptr);
  EXPECT_FALSE(set.Empty());
  EXPECT_TRUE(FlagSet().Empty());
}

TEST(CommandTest, NameAndPathComeFromTheUseText) {
  Command root;
  root.use = "tervio-cli";
  Command& ruvo = root.AddCommand(MakeCommand("ruvo [flags] <name>"));
  Command& deep = ruvo.AddCommand(MakeCommand("deep"));
  EXPECT_EQ(ruvo.Name(), "ruvo");
  EXPECT_EQ(deep.Path(), "tervio-cli ruvo deep");
  EXPECT_EQ(root.Path(), "tervio-cli");
}

TEST(CommandTest, AvailabilityFollowsRunnabilityAndVisibility) {
  Command root;
  root.use = "tervio-cli";
  Command& runnable = root.AddCommand(MakeCommand("run"));
  Command& hidden = root.AddCommand(MakeCommand("secret"));
  hidden.hidden = true;
  Command& help = root.AddCommand(MakeCommand("help"));
  Command& empty_group = root.AddCommand(MakeCommand("empty", false));
  Command& group = root.AddCommand(MakeCommand("group", false));
  Command& group_help = group.AddCommand(MakeCommand("help"));
  Command& only_hidden = root.AddCommand(MakeCommand("shy", false));
  only_hidden.AddCommand(MakeCommand("inner")).hidden = true;

  const struct {
    const Command* command;
    bool available;
  } kCases[] = {
      {&runnable, true}, {&hidden, false},    {&help, false},        {&empty_group, false},
      {&group, true},    {&group_help, true}, {&only_hidden, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command->Path());
    EXPECT_EQ(c.command->IsAvailable(), c.available);
  }
  EXPECT_TRUE(root.HasAvailableSubcommands());
}

TEST(CommandTest, RemoveCommandDetachesOnlyItsOwnChild) {
  Command root;
  Command& child = root.AddCommand(MakeCommand("child"));
  EXPECT_EQ(child.parent, &root);
  Command stranger;

  EXPECT_EQ(root.RemoveCommand(stranger), nullptr);
  EXPECT_EQ(root.children.size(), 1u);

  std::unique_ptr<Command> removed = root.RemoveCommand(child);
  ASSERT_EQ(removed.get(), &child);
  EXPECT_EQ(removed->parent, nullptr);
  EXPECT_TRUE(root.children.empty());
}

// root persistent: config (-c), verbose (-v); group persistent: verbose (-v); leaf local: config
// (-c). The nearest declaration of a name or shorthand wins.
class EffectiveFlagsTest : public testing::Test {
 protected:
  EffectiveFlagsTest() {
    root_config_ = &root_.persistent_flags.AddString("config", 'c', "", "");
    root_verbose_ = &root_.persistent_flags.AddBool("verbose", 'v', false, "");
    root_only_ = &root_.persistent_flags.AddString("endpoint", '\0', "", "");
    group_ = &root_.AddCommand(MakeCommand("group", false));
    group_verbose_ = &group_->persistent_flags.AddBool("verbose", 'v', false, "");
    leaf_ = &group_->AddCommand(MakeCommand("leaf"));
    leaf_config_ = &leaf_->local_flags.AddString("config", 'c', "", "");
    leaf_->local_flags.AddBool("all", 'a', false, "");
  }

  Command root_;
  Command* group_;
  Command* leaf_;
  Flag* root_config_;
  Flag* root_verbose_;
  Flag* root_only_;
  Flag* group_verbose_;
  Flag* leaf_config_;
};

TEST_F(EffectiveFlagsTest, NearestDeclarationWins) {
  EXPECT_EQ(FindFlag(*leaf_, "config"), leaf_config_);
  EXPECT_EQ(FindFlag(*leaf_, "verbose"), group_verbose_);
  EXPECT_EQ(FindFlag(*leaf_, "endpoint"), root_only_);
  EXPECT_EQ(FindFlag(*group_, "config"), root_config_);
  EXPECT_EQ(FindFlag(root_, "verbose"), root_verbose_);
  EXPECT_EQ(FindFlag(root_, "all"), nullptr);  // local flags do not reach up

  EXPECT_EQ(FindShorthand(*leaf_, 'c'), leaf_config_);
  EXPECT_EQ(FindShorthand(*leaf_, 'v'), group_verbose_);
  EXPECT_EQ(FindShorthand(*group_, 'a'), nullptr);
}

TEST_F(EffectiveFlagsTest, ListsEachNameOnceInNameOrder) {
  const std::vector<Flag*> flags = EffectiveFlags(*leaf_);
  EXPECT_EQ(Names(flags), (std::vector<std::string>{"all", "config", "endpoint", "verbose"}));
  EXPECT_EQ(flags[1], leaf_config_);
  EXPECT_EQ(flags[3], group_verbose_);
  EXPECT_EQ(Names(EffectiveFlags(root_)),
            (std::vector<std::string>{"config", "endpoint", "verbose"}));
}

}  // namespace
}  // namespace cmdtree
