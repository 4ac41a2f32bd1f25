#include "cmd/root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/ruvo.h"
#include "cmdtree/run.h"
#include "console/console.h"

namespace cmd {
namespace {

// The tree is process-wide and registered once, as at start-up.
void RegisterOnce() {
  static const bool registered = [] {
    Register();
    return true;
  }();
  (void)registered;
}

TEST(RegisterTest, StartUpCreatesNoHelpOrVersionFlag) {
  RegisterOnce();
  ASSERT_NE(ruvoCmd, nullptr);
  EXPECT_EQ(ruvoCmd->parent, &rootCmd);
  std::vector<std::string> names;
  for (const cmdtree::Flag* flag : cmdtree::EffectiveFlags(*ruvoCmd)) names.push_back(flag->name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "composer_config", "composer_update_constraints", "config", "git_auto_merge",
                       "git_branch_target", "git_clone_url", "git_host", "git_namespace",
                       "git_project", "git_tervio_token", "git_tervio_user", "operation_version",
                       "pass", "platform_version", "user", "vcs_provider", "verbose"}));
  EXPECT_EQ(cmdtree::FindFlag(rootCmd, "help"), nullptr);
  EXPECT_EQ(cmdtree::FindFlag(rootCmd, "version"), nullptr);
  EXPECT_EQ(rootCmd.version, "1.0.1");
}

TEST(ConfigFlagTest, WritesCfgFileWhereverItStands) {
  RegisterOnce();
  // With -h the words are parsed and nothing runs, so no check or setting gets in the way.
  const std::vector<cmdtree::Words> cases = {
      {"--config", "c.yaml", "ruvo", "-h"}, {"--config=c.yaml", "ruvo", "-h"},
      {"ruvo", "--config", "c.yaml", "-h"}, {"ruvo", "-u", "bob", "--config=c.yaml", "-h"},
      {"--config", "c.yaml", "-h"},
  };
  for (const cmdtree::Words& words : cases) {
    cfgFile.clear();
    std::string out, err;
    console::Stream out_stream(&out), err_stream(&err);
    // The tree gains its help and completion commands at every invocation; drop them again so
    // each case starts from the start-up tree.
    const size_t children = rootCmd.children.size();
    EXPECT_TRUE(cmdtree::ExecuteTree(rootCmd, words, out_stream, err_stream).ok());
    while (rootCmd.children.size() > children) rootCmd.RemoveCommand(*rootCmd.children.back());
    EXPECT_EQ(cfgFile, "c.yaml") << words[0];
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace cmd
