#include "cmd/ruvo.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cmdtree/command.h"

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

TEST(ConfigurationDumpTest, MasksUrlsAtEveryLevelAndHidesSecrets) {
  settings::Value all = settings::Value::Map();
  all.map["git_clone_url"] = settings::Value::Text("https://u:p@h/n/p.git");
  all.map["pass"] = settings::Value::Text("secret");
  all.map["git_tervio_token"] = settings::Value::Text("");
  settings::Value nested = settings::Value::Map();
  nested.map["url"] = settings::Value::Text("ssh://me@h/x");
  nested.map["list"] = settings::Value::List(
      {settings::Value::Text("http://a:b@c"), settings::Value::Int(3), settings::Value::Map()});
  all.map["nested"] = nested;
  all.map["nested"].map["deeper"] = nested;
  EXPECT_EQ(ConfigurationDump(all),
            "Configuration\n-------------\n"
            "git_clone_url https://xxxxx@h/n/p.git\n"
            "git_tervio_token \n"
            "nested map[deeper:map[list:[http://xxxxx@c 3 map[]] url:ssh://xxxxx@h/x] "
            "list:[http://xxxxx@c 3 map[]] url:ssh://xxxxx@h/x]\n"
            "pass DEFINED --HIDDEN--\n");
}

struct HideCase {
  std::vector<std::string> words, hidden;
};

// The values of pass and git_tervio_token leave the words in every form the parser reads; other
// words, and everything after "--", stay as they were.
TEST(HideSecretWordsTest, Table) {
  const std::vector<HideCase> cases = {
      {{"ruvo", "-p", "pw", "-t", "tok"}, {"ruvo", "-p", "**", "-t", "***"}},
      {{"ruvo", "-ppw", "-ttok"}, {"ruvo", "-p**", "-t***"}},
      {{"ruvo", "-p=pw"}, {"ruvo", "-p=**"}},
      {{"ruvo", "--pass", "pw", "--git_tervio_token", "tok"},
       {"ruvo", "--pass", "**", "--git_tervio_token", "***"}},
      {{"ruvo", "--pass=pw", "--git_tervio_token=tok"},
       {"ruvo", "--pass=**", "--git_tervio_token=***"}},
      {{"ruvo", "--pass="}, {"ruvo", "--pass="}},
      // Clusters: value-less shorthands first, then one that takes the rest or the next word.
      {{"ruvo", "-vp", "pw"}, {"ruvo", "-vp", "**"}},
      {{"ruvo", "-vppw"}, {"ruvo", "-vp**"}},
      {{"ruvo", "-up", "-p", "pw"}, {"ruvo", "-up", "-p", "**"}},
      // A value that looks like a flag is still a value, and a value of another flag is not one.
      {{"ruvo", "-u", "-p", "-p", "pw"}, {"ruvo", "-u", "-p", "-p", "**"}},
      {{"ruvo", "--user", "pw", "-a", "pw", "pw"}, {"ruvo", "--user", "pw", "-a", "pw", "pw"}},
      {{"ruvo", "-p", "a", "-p", "b"}, {"ruvo", "-p", "*", "-p", "*"}},
      {{"--config", "-p", "ruvo", "-p", "pw"}, {"--config", "-p", "ruvo", "-p", "**"}},
      {{"ruvo", "--", "-p", "pw"}, {"ruvo", "--", "-p", "pw"}},
      {{"ruvo", "-p"}, {"ruvo", "-p"}},
      {{"ruvo", "--unknown", "pw", "-x", "-p", "pw"}, {"ruvo", "--unknown", "pw", "-x", "-p", "**"}},
  };
  cmdtree::Command root;
  root.use = "tervio-cli";
  root.persistent_flags.AddString("config", '\0', "", "config file");
  settings::Store store;
  cmdtree::Command* const registered = ruvoCmd;
  RegisterRuvo(root, store);
  cmdtree::Command& ruvo = *std::exchange(ruvoCmd, registered);
  for (const HideCase& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> words = c.words;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    HideSecretWords(ruvo, pointers);
    EXPECT_EQ(words, c.hidden);
  }
}

}  // namespace
}  // namespace cmd
