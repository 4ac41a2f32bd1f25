/*
 * Exercises the layered store from outside: values are put into overrides, flags, a map standing
 * in for the environment and temporary files, then read back through the lookups and the full
 * dump. The fixture owns the flags and the environment, and the store only points at them, so a
 * test can give a flag after binding and see it at the next lookup. Tests normally call SetUpStore
 * first, then add sources, then check. Those that loop over cases replace the flag set and set up
 * again, so nothing carries over from the case before.
 */
#include "settings/store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdtree/flag.h"
#include "settings/describe_for_test.h"
#include "temp_dir.h"

namespace settings {
namespace {

using testing_support::TempDir;

// These fourteen names and the two below appear in full in the dump that NothingGivenAnywhere
// expects, and in the key count of the AllSettings test, so a change here must be carried there.
constexpr std::string_view kTextFlags[] = {"user",
                                           "pass",
                                           "operation_version",
                                           "platform_version",
                                           "composer_config",
                                           "vcs_provider",
                                           "git_auto_merge",
                                           "git_host",
                                           "git_namespace",
                                           "git_project",
                                           "git_branch_target",
                                           "git_clone_url",
                                           "git_tervio_user",
                                           "git_tervio_token"};
constexpr std::string_view kBoolFlags[] = {"verbose", "composer_update_constraints"};

// A store over a fixed environment with the sixteen ruvo flags bound, as at start-up, and the
// environment lookup that initConfig switches on.
class StoreTest : public testing::Test {
 protected:
  // The environment is made before the store, which keeps its address. The store also keeps the
  // address of each bound flag, so once flags_ is replaced the old store must not be asked
  // anything until this has run again.
  void SetUpStore(std::map<std::string, std::string> env = {}) {
    env_.emplace(env);
    store_.emplace(*env_);
    for (std::string_view name : kTextFlags) flags_.AddString(name, '\0', "", "");
    for (std::string_view name : kBoolFlags) flags_.AddBool(name, '\0', false, "");
    for (const cmdtree::Flag* flag : std::as_const(flags_).Sorted()) {
      store_->BindFlag(flag->name, *flag);
    }
    store_->SetEnvPrefix("TERVIO");
    store_->AutomaticEnv();
  }

  // Gives a flag on the command line, as the parser does.
  void Give(std::string_view name, std::string_view value) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    cmdtree::Flag* flag = flags_.Find(name);
    ASSERT_NE(flag, nullptr);
    flag->value = std::string(value);
    // The mark is what lifts a flag above the environment and the file. With the value alone, the
    // flag would still act as the last fallback.
    flag->changed = true;
  }

  // Reads `content` as the configuration file `name`; fails the test when it does not load.
  void LoadFile(std::string_view name, std::string_view content) {
    // The extension of `name` picks the reader, as no format is set. A successful load replaces
    // the whole file layer, so keys from an earlier file are gone.
    store_->SetConfigFile(dir_.Write(name, content).string());
    const base::Status s = store_->ReadInConfig();
    ASSERT_TRUE(s.ok()) << s.error().message;
  }

  // Members are destroyed in reverse order, so the flags and the environment, declared before the
  // store, outlive it.
  cmdtree::FlagSet flags_;
  std::optional<environment::MapEnvironment> env_;
  std::optional<Store> store_;
  TempDir dir_;
};

// IsSet leaves out the flag fallback while AllSettings includes it. That is why no key counts as
// set here, yet each bound flag shows up with its default.
TEST_F(StoreTest, NothingGivenAnywhere) {
  SetUpStore();
  for (const cmdtree::Flag* flag : std::as_const(flags_).Sorted()) {
    EXPECT_FALSE(store_->IsSet(flag->name)) << flag->name;
  }
  EXPECT_EQ(Describe(store_->AllSettings()),
            R"({composer_config: "", composer_update_constraints: false, git_auto_merge: "", )"
            R"(git_branch_target: "", git_clone_url: "", git_host: "", git_namespace: "", )"
            R"(git_project: "", git_tervio_token: "", git_tervio_user: "", )"
            R"(operation_version: "", pass: "", platform_version: "", user: "", )"
            R"(vcs_provider: "", verbose: false})");
}

struct PrecedenceCase {
  std::string_view name;
  // No value means that the source is not used at all; an empty text means that it is given but
  // empty. The two differ for flags, where an empty given value still wins.
  std::optional<std::string_view> flag, env, file, override_value;
  std::string_view want;
  bool set;
};

TEST_F(StoreTest, PrecedenceOfTheSources) {
  const PrecedenceCase cases[] = {
      {"FlagBeatsEnvAndFile", "a", "b", "c", std::nullopt, "a", true},
      {"EnvBeatsFile", std::nullopt, "b", "c", std::nullopt, "b", true},
      {"FileAlone", std::nullopt, std::nullopt, "c", std::nullopt, "c", true},
      {"OverrideBeatsAll", "a", "b", "c", "o", "o", true},
      {"EmptyGivenFlagStillWins", "", "b", "c", std::nullopt, "", true},
      {"EmptyVariableIsAbsent", std::nullopt, "", "c", std::nullopt, "c", true},
      {"EmptyVariableAndNoFile", std::nullopt, "", std::nullopt, std::nullopt, "", false},
      {"NothingButTheDefault", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", false},
  };
  // An empty flag wins because the lookup asks only for its changed mark, whereas an empty
  // variable is dropped and the search goes on to the file.
  for (const PrecedenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the changed mark that an earlier case may have left on "user".
    flags_ = cmdtree::FlagSet();
    std::map<std::string, std::string> env;
    if (c.env) env["TERVIO_USER"] = std::string(*c.env);
    SetUpStore(env);
    if (c.flag) Give("user", *c.flag);
    if (c.file) LoadFile("p.yaml", "user: " + std::string(*c.file) + "\n");
    if (c.override_value) store_->SetOverride("user", Value::Text(std::string(*c.override_value)));
    EXPECT_EQ(store_->GetString("user"), c.want);
    EXPECT_EQ(store_->IsSet("user"), c.set);
  }
}

// A given "false" must not be taken for an absent flag. The dump shows the boolean false rather
// than a text, because a flag's value is converted by the flag's type.
TEST_F(StoreTest, GivenBooleanFlagBeatsTheEnvironment) {
  SetUpStore({{"TERVIO_VERBOSE", "true"}});
  Give("verbose", "false");
  EXPECT_FALSE(store_->GetBool("verbose"));
  EXPECT_TRUE(store_->IsSet("verbose"));
  EXPECT_EQ(Describe(store_->AllSettings().map.at("verbose")), "false");
}

// Only the spellings marked true count as true; words such as "yes" and "on" read as false, not as
// an error.
TEST_F(StoreTest, EnvironmentBooleans) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1", true},   {"t", true},  {"TRUE", true}, {"True", true},   {"yes", false},
      {"on", false}, {"2", false}, {"0", false},   {"false", false},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    flags_ = cmdtree::FlagSet();
    SetUpStore({{"TERVIO_VERBOSE", std::string(text)}});
    EXPECT_EQ(store_->GetBool("verbose"), want);
    // The dump keeps the variable's text as it is, even for a boolean flag: conversion happens in
    // GetBool, not when the value is found.
    EXPECT_EQ(Describe(store_->AllSettings().map.at("verbose")), fmt::format("\"{}\"", text));
  }
}

// The store builds one name from the prefix and the upper-cased key and asks for exactly that. For
// "user" it is TERVIO_USER, which none of the three similar names match in this case-sensitive
// environment.
TEST_F(StoreTest, EnvironmentNamesArePrefixedUpperCaseKeys) {
  SetUpStore({{"TERVIO_GIT_CLONE_URL", "https://g/x/y.git"},
              {"tervio_user", "lower"},
              {"TERVIO_user", "mixed"},
              {"USER", "unprefixed"},
              {"TERVIO_GIT_TERVIO_TOKEN", "tok"}});
  EXPECT_EQ(store_->GetString("git_clone_url"), "https://g/x/y.git");
  EXPECT_EQ(store_->GetString("GIT_TERVIO_TOKEN"), "tok");
  EXPECT_FALSE(store_->IsSet("user"));
}

// The variable's name is put together at each lookup, so a prefix set later takes effect at once:
// "user" first asks for USER, then for TERVIO_USER. No flag is bound here, which shows that the
// environment answers for unbound keys too.
TEST_F(StoreTest, EnvironmentIsOffUntilSwitchedOn) {
  env_.emplace(std::map<std::string, std::string>{{"TERVIO_USER", "b"}, {"USER", "u"}});
  store_.emplace(*env_);
  EXPECT_FALSE(store_->IsSet("user"));
  store_->AutomaticEnv();
  EXPECT_EQ(store_->GetString("user"), "u");  // no prefix yet
  store_->SetEnvPrefix("TERVIO");
  EXPECT_EQ(store_->GetString("user"), "b");
}

// An environment whose one variable a test changes between lookups.
class ChangingEnvironment : public environment::Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override {
    return name == "TERVIO_SETTINGS_TEST_KEY" ? value : std::nullopt;
  }
  // Kept in step with Get: the name is listed only while the variable has a value.
  std::vector<std::string> Names() const override {
    return value ? std::vector<std::string>{"TERVIO_SETTINGS_TEST_KEY"}
                 : std::vector<std::string>{};
  }
  // No value means that the variable is unset.
  std::optional<std::string> value;
};

// Uses its own store with no flags bound, so only the environment can supply the key. A store that
// remembered an earlier answer would fail at the second or third check.
TEST_F(StoreTest, EnvironmentIsReadAfreshAtEachLookup) {
  ChangingEnvironment env;
  Store store(env);
  store.SetEnvPrefix("TERVIO");
  store.AutomaticEnv();
  env.value = "first";
  EXPECT_EQ(store.GetString("settings_test_key"), "first");
  env.value.reset();
  EXPECT_FALSE(store.IsSet("settings_test_key"));
  env.value = "second";
  EXPECT_EQ(store.GetString("settings_test_key"), "second");
}

struct YamlValueCase {
  std::string_view line;
  std::string_view key;
  // Expected from GetString, with `boolean` expected from GetBool for the same entry.
  std::string_view text;
  bool boolean;
};

// An unquoted 8.0 is a number and loses its zero as text, giving "8", and 8.10 gives "8.1"; quotes
// keep the text as written. 1.2.0 is no number, so it needs none. The whole number 1 reads as true
// but the floating 1.0 does not.
TEST_F(StoreTest, YamlValuesAsTextAndBoolean) {
  const YamlValueCase cases[] = {
      {"verbose: yes", "verbose", "yes", false},
      {"verbose: 1", "verbose", "1", true},
      {"verbose: 1.0", "verbose", "1", false},
      {"verbose: true", "verbose", "true", true},
      {"verbose: [1]", "verbose", "", false},
      {"platform_version: 8.0", "platform_version", "8", false},
      {"platform_version: 8.10", "platform_version", "8.1", false},
      {"platform_version: '8.0'", "platform_version", "8.0", false},
      {"operation_version: 1.2.0", "operation_version", "1.2.0", false},
      {"User: bob", "user", "bob", false},
      {"user: 1e21", "user", "1000000000000000000000", false},
  };
  for (const YamlValueCase& c : cases) {
    SCOPED_TRACE(c.line);
    flags_ = cmdtree::FlagSet();
    SetUpStore();
    LoadFile("v.yaml", std::string(c.line) + "\n");
    EXPECT_EQ(store_->GetString(c.key), c.text);
    EXPECT_EQ(store_->GetBool(c.key), c.boolean);
    // Being set does not depend on conversion: the list under "verbose" reads as "" and false, yet
    // it is there.
    EXPECT_TRUE(store_->IsSet(c.key));
  }
}

// An empty text is a value and a null is not, although GetString would give "" for both.
TEST_F(StoreTest, FileNullsAreNotSet) {
  SetUpStore();
  LoadFile("n.yaml", "user: \"\"\npass:\ngit_host: ~\n");
  EXPECT_TRUE(store_->IsSet("user"));
  EXPECT_EQ(store_->GetString("user"), "");
  EXPECT_FALSE(store_->IsSet("pass"));
  EXPECT_FALSE(store_->IsSet("git_host"));
}

// Only "." steps into a nested map, so "git_host" does not reach the host under "git". The map
// itself counts as set but has no text form.
TEST_F(StoreTest, NestedFileKeys) {
  SetUpStore();
  LoadFile("g.yaml", "git:\n  Host: h\n  port: 22\n");
  EXPECT_FALSE(store_->IsSet("git_host"));
  EXPECT_EQ(store_->GetString("git.host"), "h");
  EXPECT_EQ(store_->GetString("GIT.HOST"), "h");
  EXPECT_TRUE(store_->IsSet("git"));
  EXPECT_EQ(store_->GetString("git"), "");
  EXPECT_EQ(Describe(store_->AllSettings().map.at("git")), R"({host: "h", port: ib:22})");
}

// A lookup tries the longest run of parts first. For "a.b.c" the root has neither "a.b.c" nor
// "a.b" but does have "a", and inside it "b.c" matches as one key. The dump instead splits these
// keys into levels.
TEST_F(StoreTest, KeysHoldingDotsAreFoundAndNested) {
  SetUpStore();
  LoadFile("d.json", R"({"git.host": "h", "a": {"b.c": 1}})");
  EXPECT_EQ(store_->GetString("git.host"), "h");
  EXPECT_EQ(store_->GetString("a.b.c"), "1");
  const Value all = store_->AllSettings();
  EXPECT_EQ(Describe(all.map.at("git")), R"({host: "h"})");
  EXPECT_EQ(Describe(all.map.at("a")), "{b: {c: f:1}}");
}

// One store reads the files in turn, and the number 1 is true from HCL but false from JSON and
// TOML, so the outcome of GetBool depends on the format.
TEST_F(StoreTest, OtherFormatsThroughTheStore) {
  SetUpStore();
  LoadFile("c.json", R"({"verbose": 1, "user": "j"})");
  EXPECT_FALSE(store_->GetBool("verbose"));
  EXPECT_EQ(store_->GetString("verbose"), "1");

  LoadFile("c.ini", "user=bob\n[git]\nhost=x\n");
  // An INI key outside a section goes under "default", so plain "user" finds nothing; the JSON
  // file's "user" went with its layer.
  EXPECT_FALSE(store_->IsSet("user"));
  EXPECT_EQ(store_->GetString("git.host"), "x");
  EXPECT_EQ(Describe(store_->AllSettings().map.at("default")), R"({user: "bob"})");

  LoadFile("c.env", "USER=bob\n");
  EXPECT_EQ(store_->GetString("user"), "bob");

  LoadFile("c.properties", "git.host = p\nuser = q\n");
  EXPECT_EQ(store_->GetString("git.host"), "p");
  EXPECT_EQ(store_->GetString("user"), "q");

  LoadFile("c.hcl", "verbose = 1\nuser = \"h\"\n");
  EXPECT_TRUE(store_->GetBool("verbose"));

  LoadFile("c.toml", "verbose = 1\n");
  EXPECT_FALSE(store_->GetBool("verbose"));
}

// Overrides are lower-cased when stored and the asked key at lookup, so either side may use any
// letter case.
TEST_F(StoreTest, KeysAreCaseInsensitiveEverywhere) {
  SetUpStore();
  store_->SetOverride("Git_Host", Value::Text("o"));
  EXPECT_EQ(store_->GetString("GIT_HOST"), "o");
  Give("user", "u");
  EXPECT_EQ(store_->GetString("User"), "u");
  EXPECT_TRUE(store_->IsSet("USER"));
}

// A variable can replace a leaf that the file already has, as with git.host and the whole of list,
// but it adds no key (extra, config) and does not replace a map (git). "pass" appears through its
// bound flag, whose lookup reaches the environment.
TEST_F(StoreTest, AllSettingsCollectsKeysFromOverridesFlagsAndFileLeaves) {
  SetUpStore({{"TERVIO_GIT.HOST", "from-env"},
              {"TERVIO_EXTRA", "ignored"},
              {"TERVIO_GIT", "ignored too"},
              {"TERVIO_CONFIG", "not a key"},
              {"TERVIO_PASS", "secret"},
              {"TERVIO_LIST", "env list"}});
  LoadFile("all.yaml",
           "git:\n  host: h\n  port: 22\n  none: ~\nempty: {}\nlist: [1, {K: v}]\n"
           "user: file\nverbose: 1\n");
  Give("user", "flag");
  // Stored under its dotted key and split into levels only in the dump.
  store_->SetOverride("extra.deep", Value::Text("o"));
  store_->SetOverride("git_project", Value::Text("p"));
  const Value all = store_->AllSettings();
  EXPECT_EQ(Describe(all.map.at("git")), R"({host: "from-env", port: ib:22})");
  EXPECT_EQ(Describe(all.map.at("extra")), R"({deep: "o"})");
  EXPECT_EQ(Describe(all.map.at("list")), R"("env list")");
  EXPECT_EQ(Describe(all.map.at("user")), R"("flag")");
  EXPECT_EQ(Describe(all.map.at("pass")), R"("secret")");
  // The flag was not given, so the file's number is placed as it stands and is not turned into a
  // boolean.
  EXPECT_EQ(Describe(all.map.at("verbose")), "ib:1");
  EXPECT_EQ(Describe(all.map.at("git_project")), R"("p")");
  // The null under "git" and the empty map are both pruned from the file's part of the dump.
  EXPECT_EQ(all.map.count("empty"), 0u);
  EXPECT_EQ(all.map.count("config"), 0u);
  // Sixteen flag keys, plus git, extra and list.
  EXPECT_EQ(all.map.size(), 19u);
}

// The flat formats keep a dotted key whole; all settings splits it at every dot. A key that would
// nest deeper than the limit refuses its file, so no part is ever left holding a dot.
TEST_F(StoreTest, DottedKeysSplitFullyUpToTheLimit) {
  SetUpStore();
  // Gives n parts, each "a"; the tail adds the last part "b", so the whole key has n + 1 parts.
  const auto dots = [](int n) {
    std::string key;
    for (int i = 0; i < n; ++i) key += "a.";
    return key;
  };
  // The top-level map is the first level; an INI section the second.
  struct File {
    // The file's content is head, then the repeated parts, then tail.
    std::string name, head, tail;
    // Maps that already enclose the dotted key before it is split.
    int levels_above;
    // JSON yields a number, while the other two formats keep the value as text.
    std::string leaf;
  };
  const File files[] = {{"deep.json", "{\"", "b\": 1}", 1, "f:1"},
                        {"deep.env", "", "b=1\n", 1, R"("1")"},
                        {"deep.ini", "[a]\n", "b=1\n", 2, R"("1")"}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    // With one level above, the key has kMaxDepth parts: the top map and one map for each "a" make
    // exactly kMaxDepth levels, and "b" is the leaf. The INI section takes up one level more, so
    // its key is one part shorter.
    const int most = kMaxDepth - f.levels_above;
    LoadFile(f.name, f.head + dots(most) + f.tail);
    const Value all = store_->AllSettings();
    int depth = 0;
    const Value* v = &all;
    // Following the first entry is enough, because "a" sorts before the names of the bound flags,
    // which are in the dump too.
    for (; v->IsMap() && !v->map.empty(); v = &v->map.begin()->second) ++depth;
    EXPECT_EQ(depth, kMaxDepth);
    EXPECT_EQ(Describe(*v), f.leaf);
    // One part more goes past the limit, and the file must be refused when it is read.
    store_->SetConfigFile(dir_.Write(f.name, f.head + dots(most + 1) + f.tail).string());
    EXPECT_FALSE(store_->ReadInConfig().ok());
    // A key of 50001 parts has to end in an ordinary error as well.
    store_->SetConfigFile(dir_.Write(f.name, f.head + dots(50000) + f.tail).string());
    EXPECT_FALSE(store_->ReadInConfig().ok());
  }
}

// The file layer and the used name are assigned only after parsing succeeds, so both still belong
// to good.yaml although the configured path is now bad.yaml.
TEST_F(StoreTest, FailedReadLeavesTheStoreUnchanged) {
  SetUpStore();
  LoadFile("good.yaml", "user: a\n");
  store_->SetConfigFile(dir_.Write("bad.yaml", "user: [\n").string());
  EXPECT_FALSE(store_->ReadInConfig().ok());
  EXPECT_EQ(store_->GetString("user"), "a");
  EXPECT_EQ(store_->ConfigFileUsed(), (dir_.path() / "good.yaml").string());
}

}  // namespace
}  // namespace settings
