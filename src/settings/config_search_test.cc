/*
 * Checks which configuration file a Store ends up reading, with real files in a temporary
 * directory. A test first lays out the candidates, then reads, then compares ConfigFileUsed and a
 * key's value with what it expects. Search, the fixture's helper, gives store_ a directory, the
 * type yaml and the name .cli before it reads; loops over several reads build a new Store for each
 * pass, so nothing carries over between them.
 */
#include "settings/config_search.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "settings/describe_for_test.h"
#include "settings/store.h"
#include "temp_dir.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Changes the working directory for the life of the object.
class ScopedWorkingDirectory {
 public:
  // The old directory is saved in the initializer list, before the body changes it, so the
  // destructor has the right place to return to.
  explicit ScopedWorkingDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedWorkingDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Dots in earlier elements don't count, so "/a.b/c.tar.json" gives "json"; a leading dot does, so
// ".cli" gives "cli". "dir.yaml/" has an empty last element and so no extension.
TEST(ExtensionOfTest, TextAfterTheLastDotOfTheLastElement) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"my.yaml", "yaml"},     {"./dir/my.YAML", "YAML"},      {"/a.b/c.tar.json", "json"},
      {".cli", "cli"},         {"dir.d/config", std::nullopt}, {"config", std::nullopt},
      {"file.", std::nullopt}, {"dir.yaml/", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ExtensionOf(path), want);
  }
}

// The search that the program makes in its home directory.
class ConfigSearchTest : public testing::Test {
 protected:
  base::Status Search(std::string_view home) {
    store_.AddConfigPath(std::string(home));
    store_.SetConfigType("yaml");
    store_.SetConfigName(".cli");
    return store_.ReadInConfig();
  }
  std::string InHome(std::string_view name) const { return (home_.path() / name).string(); }

  // Holds no variables. store_ is constructed from env_, so env_ must stay declared before it.
  environment::MapEnvironment env_{{}};
  Store store_{env_};
  TempDir home_;
};

TEST_F(ConfigSearchTest, CandidatesAreTriedInOrder) {
  const std::vector<std::string> names = CandidateNames(".cli", true);
  ASSERT_EQ(names, (std::vector<std::string>{".cli.json", ".cli.toml", ".cli.yaml", ".cli.yml",
                                             ".cli.properties", ".cli.props", ".cli.prop",
                                             ".cli.hcl", ".cli.tfvars", ".cli.dotenv", ".cli.env",
                                             ".cli.ini", ".cli"}));
  // Each file holds its own name as a value, so GetString proves which file was parsed,
  // independently of the path that ConfigFileUsed reports.
  for (const std::string& name : names) home_.Write(name, "found: " + name + "\n");
  // Each candidate, whatever its extension, is read as YAML; removing it uncovers the next.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Store store(env_);
    store.AddConfigPath(home_.path().string());
    store.SetConfigType("yaml");
    store.SetConfigName(".cli");
    ASSERT_TRUE(store.ReadInConfig().ok());
    EXPECT_EQ(store.ConfigFileUsed(), InHome(name));
    EXPECT_EQ(store.GetString("found"), name);
    fs::remove(home_.path() / name);
  }
  // The loop has removed every candidate by now, so the search finds nothing and the read fails
  // with no file recorded.
  EXPECT_FALSE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), "");
}

// The text is not valid JSON, so reading "j" shows that the type which was set picks the parser,
// not the candidate's extension.
TEST_F(ConfigSearchTest, JsonCandidateIsReadAsYaml) {
  home_.Write(".cli.json", "user: j\n");
  home_.Write(".cli.yaml", "user: y\n");
  ASSERT_TRUE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), InHome(".cli.json"));
  EXPECT_EQ(store_.GetString("user"), "j");
}

// The search settles on a file before parsing it: a parse failure ends the read instead of moving
// on to .cli.yaml.
TEST_F(ConfigSearchTest, BrokenFirstCandidateHidesTheRest) {
  home_.Write(".cli.toml", "user = \"t\"\n");  // TOML, but not a YAML map
  home_.Write(".cli.yaml", "user: y\n");
  EXPECT_FALSE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), "");
  EXPECT_FALSE(store_.IsSet("user"));
}

// Only a regular file, or a link to one, is taken; anything else is passed over without being
// opened, so a pipe that nobody writes to cannot hold the run up.
TEST_F(ConfigSearchTest, OnlyRegularFilesQualify) {
  fs::create_directory(home_.path() / ".cli.json");
#ifndef _WIN32
  fs::create_symlink(home_.path() / "nowhere", home_.path() / ".cli.toml");
  ASSERT_EQ(mkfifo(InHome(".cli.yaml").c_str(), 0600), 0);
  // A link is judged by its target, so this link to a pipe must fail just as the pipe does.
  fs::create_symlink(home_.path() / ".cli.yaml", home_.path() / ".cli.yml");
  fs::create_symlink("/dev/null", home_.path() / ".cli.properties");
  for (std::string_view name : {".cli.yaml", ".cli.yml", ".cli.properties"}) {
    SCOPED_TRACE(name);
    // Asserted before the search runs: if a pipe did qualify, opening it with no writer would
    // block, whereas this ends the test at once.
    ASSERT_FALSE(QualifiesAsConfigFile(InHome(name)));
  }
  home_.Write("real.yaml", "user: r\n");
  fs::create_symlink(home_.path() / "real.yaml", home_.path() / ".cli.props");
  // The five earlier candidates are a directory, a dangling link, a pipe, a link to that pipe and
  // a link to a device, so the sixth wins. It is reported under the link's own path, not as
  // real.yaml.
  ASSERT_TRUE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), InHome(".cli.props"));
#else
  home_.Write(".cli.yaml", "user: y\n");
  ASSERT_TRUE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), InHome(".cli.yaml"));
#endif
}

#ifndef _WIN32
// A named file may be a pipe: the user chose it.
TEST_F(ConfigSearchTest, ExplicitPipeIsRead) {
  const std::string pipe = InHome("pipe.yaml");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe at one end waits for the other end, so the writer needs its own thread.
  std::thread writer([&pipe] { std::ofstream(pipe) << "user: p\n"; });
  store_.SetConfigFile(pipe);
  const base::Status read = store_.ReadInConfig();
  // Joined before the assertion, which may return early: destroying a thread that is still
  // joinable would terminate the program.
  writer.join();
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(store_.GetString("user"), "p");
}
#endif

// An empty file still counts as found: the read succeeds with an empty map.
TEST_F(ConfigSearchTest, EmptyYamlFileIsUsedWithoutKeys) {
  home_.Write(".cli.yml", "");
  ASSERT_TRUE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), InHome(".cli.yml"));
  EXPECT_EQ(Describe(store_.AllSettings()), "{}");
}

TEST_F(ConfigSearchTest, HomeIsMadeAbsoluteAndNormalised) {
  fs::create_directories(home_.path() / "home" / "me");
  home_.Write("home/me/.cli.yaml", "user: y\n");
  // The working directory may be reported with links resolved, so the expected path has to start
  // from the resolved form too.
  const fs::path canonical = fs::canonical(home_.path());
  ScopedWorkingDirectory cwd(canonical);
  const std::string want = (canonical / "home" / "me" / ".cli.yaml").string();
  // The spellings all reduce to home/me. In "./home//x/../me" the "x/.." cancels out although no x
  // exists.
  for (std::string_view home :
       {"home/me", "home/me/", "./home//x/../me", "home/me/.", "home/../home/me//"}) {
    SCOPED_TRACE(home);
    Store store(env_);
    store.AddConfigPath(std::string(home));
    store.SetConfigType("yaml");
    store.SetConfigName(".cli");
    ASSERT_TRUE(store.ReadInConfig().ok());
    EXPECT_EQ(store.ConfigFileUsed(), want);
  }
}

// The explicit file wins over the .cli.yaml in the search directory, and its path is reported
// unchanged, still relative.
TEST_F(ConfigSearchTest, ExplicitFileIsUsedAsGiven) {
  home_.Write("my.yaml", "user: m\n");
  home_.Write(".cli.yaml", "user: y\n");
  ScopedWorkingDirectory cwd(home_.path());
  store_.SetConfigFile("./my.yaml");
  ASSERT_TRUE(Search(home_.path().string()).ok());
  EXPECT_EQ(store_.ConfigFileUsed(), "./my.yaml");
  EXPECT_EQ(store_.GetString("user"), "m");
}

// No type is set here, so the extension has to name the format: "YAML" fails on letter case, and
// yaml.json fails because its text is not JSON.
TEST_F(ConfigSearchTest, ExplicitFilesThatAreNotRead) {
  home_.Write("upper.YAML", "user: u\n");
  home_.Write("noext", "user: u\n");
  home_.Write("other.txt", "user: u\n");
  home_.Write("yaml.json", "user: u\n");
  fs::create_directory(home_.path() / "dir.yaml");
  for (std::string_view name :
       {"upper.YAML", "noext", "other.txt", "missing.yaml", "yaml.json", "dir.yaml"}) {
    SCOPED_TRACE(name);
    Store store(env_);
    store.SetConfigFile(InHome(name));
    EXPECT_FALSE(store.ReadInConfig().ok());
    EXPECT_EQ(store.ConfigFileUsed(), "");
    EXPECT_FALSE(store.IsSet("user"));
  }
}

}  // namespace
}  // namespace settings
