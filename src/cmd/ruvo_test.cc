#include "cmd/ruvo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cmdtree/command.h"
#include "cmdtree/run.h"
#include "console/console.h"
#include "environment/environment.h"

namespace cmd {
namespace {

struct CloneUrlCase {
  std::string url;
  std::string host, git_namespace, project;  // host "": no match
};

const CloneUrlCase kCloneUrlCases[] = {
    {"https://git.example/team/app.git", "https://git.example", "team", "app"},
    {"https://git.example/team/app", "https://git.example", "team", "app"},
    {"https://git.example/group/sub/app.git", "https://git.example", "group", "sub/app"},
    {"http://git.example:8080/team/app.git/", "http://git.example:8080", "team", "app.git/"},
    {"https://git.example/team/app.git.git", "https://git.example", "team", "app.git"},
    {"https://git.example/team/app.GIT", "https://git.example", "team", "app.GIT"},
    {"git+https://git.example/team/app.git", "https://git.example", "team", "app"},
    {"https://user:secret@git.example/team/app.git", "https://user:secret@git.example", "team",
     "app"},
    // Nothing would remain of the project before ".git", so ".git" is the project.
    {"https://git.example/team/.git", "https://git.example", "team", ".git"},
    {"ssh://git.example/team/app.git", "", "", ""},
    {"git@git.example:team/app.git", "", "", ""},
    {"HTTPS://git.example/team/app.git", "", "", ""},
    {"https://git.example/app.git", "", "", ""},
    {"https://git.example/team/", "", "", ""},
    {"", "", "", ""},
    // "$" is the very end: a final line feed leaves no match, and "." stops at line feeds, so a
    // later line can still match on its own.
    {"https://git.example/team/app\n", "", "", ""},
    {"https://git.example/team/a\nhttps://h2.example/x/y", "https://h2.example", "x", "y"},
    // A host or namespace may hold a line feed; only the project may not.
    {"https://h\nx.example/t\nu/app", "https://h\nx.example", "t\nu", "app"},
    // A start that fails (empty namespace, one slash) gives way to the next one.
    {"https://a//https://git.example/team/app", "https://git.example", "team", "app"},
    {"https:/git.example/team/app", "", "", ""},
    // Bytes, not characters: invalid UTF-8 derives like any other byte.
    {"https://h\xff.example/t\xfe/a\xfd.git", "https://h\xff.example", "t\xfe", "a\xfd"},
    {"https://g\xc3\xa9.example/\xc3\xa9quipe/app.git", "https://g\xc3\xa9.example",
     "\xc3\xa9quipe", "app"},
};

TEST(SplitCloneUrlTest, Table) {
  for (const CloneUrlCase& c : kCloneUrlCases) {
    SCOPED_TRACE(c.url);
    const std::optional<GitParts> parts = SplitCloneUrl(c.url);
    ASSERT_EQ(parts.has_value(), !c.host.empty());
    if (parts) {
      EXPECT_EQ(*parts, (GitParts{c.host, c.git_namespace, c.project}));
    }
  }
}

TEST(SplitCloneUrlTest, MegabyteUrlsDeriveOrFailWithoutTrouble) {
  const std::string long_project(1 << 20, 'a');
  const std::optional<GitParts> parts =
      SplitCloneUrl("https://git.example/team/" + long_project + ".git");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->project, long_project);

  // Many would-be starts and no match: linear time keeps this instant.
  std::string many_starts;
  for (int i = 0; i < 50000; ++i) many_starts += "https://h/";
  EXPECT_FALSE(SplitCloneUrl(many_starts + "\n").has_value());
}

// ruvo on a root of its own, with its flags bound to `store`; the process's ruvoCmd is kept.
cmdtree::Command& RegisterLocally(cmdtree::Command& root, settings::Store& store) {
  root.use = "tervio-cli";
  root.persistent_flags.AddString("config", '\0', "", "config file");
  cmdtree::Command* const registered = ruvoCmd;
  RegisterRuvo(root, store);
  return *std::exchange(ruvoCmd, registered);
}

TEST(ConfigurationDumpTest, SecretsHiddenAtEveryLevelAndUrlsMasked) {
  cmdtree::Command root;
  const environment::MapEnvironment env({});
  settings::Store store(env);
  RegisterLocally(root, store);
  store.SetOverride("git_clone_url", settings::Value::Text("https://u:p@h/n/p.git"));
  store.SetOverride("pass", settings::Value::Text("secret"));
  store.SetOverride("git_tervio_token", settings::Value::Text(""));
  settings::Value nested = settings::Value::Map();
  nested.map["url"] = settings::Value::Text("ssh://me@h/x");
  nested.map["pass"] = settings::Value::Int(1234);
  nested.map["git_tervio_token"] = settings::Value::Text("");
  nested.map["user"] = settings::Value::Text("me");
  settings::Value in_list = settings::Value::Map();
  in_list.map["git_tervio_token"] = settings::Value::Text("tok");
  in_list.map["a.pass"] = settings::Value::Text("pw");  // not split inside a list
  nested.map["list"] = settings::Value::List(
      {settings::Value::Text("http://a:b@c"), settings::Value::Int(3), in_list});
  settings::Value outer = nested;
  outer.map["deeper"] = nested;
  outer.map["deeper"].map["pass"] = settings::Value::Map();
  store.SetOverride("nested", outer);
  EXPECT_EQ(ConfigurationDump(store),
            "Configuration\n-------------\n"
            "composer_config \n"
            "composer_update_constraints false\n"
            "git_auto_merge \n"
            "git_branch_target \n"
            "git_clone_url https://xxxxx@h/n/p.git\n"
            "git_host \n"
            "git_namespace \n"
            "git_project \n"
            "git_tervio_token \n"
            "git_tervio_user \n"
            "nested map[deeper:map[git_tervio_token: list:[http://xxxxx@c 3 "
            "map[a.pass:DEFINED --HIDDEN-- git_tervio_token:DEFINED --HIDDEN--]] "
            "pass:DEFINED --HIDDEN-- url:ssh://xxxxx@h/x user:me] git_tervio_token: "
            "list:[http://xxxxx@c 3 map[a.pass:DEFINED --HIDDEN-- git_tervio_token:DEFINED "
            "--HIDDEN--]] pass:DEFINED --HIDDEN-- url:ssh://xxxxx@h/x user:me]\n"
            "operation_version \n"
            "pass DEFINED --HIDDEN--\n"
            "platform_version \n"
            "user \n"
            "vcs_provider \n"
            "verbose false\n");
}

// The parser blanks what ruvo marks secret in the argument memory: the password, the Git token and
// the user information of the clone URL, and nothing else.
TEST(RegisterRuvoTest, SecretsLeaveTheArgumentMemory) {
  cmdtree::Command root;
  const environment::MapEnvironment env({});
  settings::Store store(env);
  RegisterLocally(root, store);
  const cmdtree::Words words = {"ruvo",
                                "-c",
                                "https://ci-token:s3cret@git.example/team/app.git",
                                "-ppw",
                                "--git_tervio_token=tok",
                                "-a",
                                "bot",
                                "--git_host",
                                "https://me:pw@git.example",
                                "-h"};
  cmdtree::Words memory_words = words;
  std::vector<char*> memory;
  for (std::string& word : memory_words) memory.push_back(word.data());
  std::string out, err;
  console::Stream out_stream(&out), err_stream(&err);
  ASSERT_TRUE(cmdtree::ExecuteTree(root, words, out_stream, err_stream, memory).ok());
  EXPECT_EQ(memory_words,
            (cmdtree::Words{"ruvo", "-c", "https://***************@git.example/team/app.git",
                            "-p**", "--git_tervio_token=***", "-a", "bot", "--git_host",
                            "https://me:pw@git.example", "-h"}));
  EXPECT_TRUE(store.IsSecret("pass"));
  EXPECT_TRUE(store.IsSecret("GIT_TERVIO_TOKEN"));
  EXPECT_FALSE(store.IsSecret("git_clone_url"));
  EXPECT_FALSE(store.IsSecret("user"));
}

}  // namespace
}  // namespace cmd
