/*
 * Checks how a command's words are split into flag values and positional words, and how malformed
 * words are reported. Most of it is one table: each row is parsed against a new test tree, then
 * either the error text or both the changed flags and the positional words are compared. The
 * remaining tests set boolean values directly, follow a value to its bound target, and parse very
 * large input.
 */
#include "cmdtree/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "cmdtree/test_tree.h"

namespace cmdtree {
namespace {

// The flags a parse changed, as "name=value" in name order.
std::vector<std::string> ChangedFlags(Command& command) {
  // The order comes from EffectiveFlags, not from the words: "-vu bob" sets verbose first, yet its
  // row lists user=bob before verbose=true.
  std::vector<std::string> changed;
  for (const Flag* flag : EffectiveFlags(command)) {
    if (flag->changed) changed.push_back(flag->name + "=" + flag->value);
  }
  return changed;
}

// One row of the table. A non-empty error means the parse must fail with exactly that text, and
// the other two results are then not compared. Without an error, a field left out expects no
// changed flags or no positional words.
struct ParseCase {
  Words words;
  std::vector<std::string> changed = {};
  Words positional = {};
  std::string error = {};
};

TEST(ParseFlagsTest, Table) {
  // An '=' after the shorthand of a string flag is dropped only when text follows it: "-u=bob"
  // gives bob, but "-u=" gives "=". In "-v=" nothing follows either, so '=' is looked up as the
  // next shorthand and fails. In "-vv=0" the first v sets true and the second then sets false.
  const std::vector<ParseCase> cases = {
      {.words = {"--user", "bob"}, .changed = {"user=bob"}},
      {.words = {"--user=bob=x"}, .changed = {"user=bob=x"}},
      {.words = {"--user="}, .changed = {"user="}},
      {.words = {"--user", "--pass", "x"}, .changed = {"user=--pass"}, .positional = {"x"}},
      {.words = {"-u", "-p"}, .changed = {"user=-p"}},
      {.words = {"-ubob"}, .changed = {"user=bob"}},
      {.words = {"-u=bob"}, .changed = {"user=bob"}},
      {.words = {"-u="}, .changed = {"user=="}},
      {.words = {"-vu", "bob"}, .changed = {"user=bob", "verbose=true"}},
      {.words = {"-vubob"}, .changed = {"user=bob", "verbose=true"}},
      {.words = {"-vv=0"}, .changed = {"verbose=false"}},
      {.words = {"--verbose=False"}, .changed = {"verbose=false"}},
      {.words = {"--verbose", "false"}, .changed = {"verbose=true"}, .positional = {"false"}},
      {.words = {"--composer_update_constraints"}, .changed = {"composer_update_constraints=true"}},
      {.words = {"--user", "a", "-u", "b"}, .changed = {"user=b"}},
      {.words = {"a", "--config", "c.yaml", "b"},
       .changed = {"config=c.yaml"},
       .positional = {"a", "b"}},
      {.words = {"x", "--", "-u", "--", "y"}, .positional = {"x", "-u", "--", "y"}},
      {.words = {"-", "", "word"}, .positional = {"-", "", "word"}},
      // Errors, each with the text as typed.
      {.words = {"--user"}, .error = "flag needs an argument: --user"},
      {.words = {"-u"}, .error = "flag needs an argument: 'u' in -u"},
      {.words = {"-vu"}, .error = "flag needs an argument: 'u' in -u"},
      {.words = {"--version"}, .error = "unknown flag: --version"},
      {.words = {"--User=x"}, .error = "unknown flag: --User"},
      {.words = {"--git-host", "x"}, .error = "unknown flag: --git-host"},
      {.words = {"-x"}, .error = "unknown shorthand flag: 'x' in -x"},
      {.words = {"-vxq"}, .error = "unknown shorthand flag: 'x' in -xq"},
      {.words = {"-v="}, .error = "unknown shorthand flag: '=' in -="},
      {.words = {"-\xc3\xa9"}, .error = "unknown shorthand flag: '\\xc3' in -\xc3\xa9"},
      {.words = {"---user"}, .error = "bad flag syntax: ---user"},
      {.words = {"--=x"}, .error = "bad flag syntax: --=x"},
      {.words = {"--verbose=no"},
       .error = "invalid argument \"no\" for \"-v, --verbose\" flag: expected a boolean: 1, 0, t, "
                "f, T, F, true, false, True, False, TRUE or FALSE"},
      {.words = {"--composer_update_constraints=\x1b"},
       .error = "invalid argument \"\\x1b\" for \"--composer_update_constraints\" flag: expected a "
                "boolean: 1, 0, t, f, T, F, true, false, True, False, TRUE or FALSE"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(base::QuoteList(c.words));
    // Parsing leaves values and changed marks in the flags, so a tree shared between rows would
    // carry one row's result into the next.
    auto root = NewTestTree();
    Command& ruvo = *root->children[0];
    const base::Result<Words> parsed = ParseFlags(ruvo, c.words);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), c.positional);
    EXPECT_EQ(ChangedFlags(ruvo), c.changed);
  }
}

TEST(ParseFlagsTest, AcceptsExactlyTheBooleanWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(word);
    Flag flag;
    flag.type = FlagType::kBool;
    ASSERT_TRUE(SetValue(flag, word).ok());
    EXPECT_EQ(flag.value, "true");
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(word);
    Flag flag;
    flag.type = FlagType::kBool;
    ASSERT_TRUE(SetValue(flag, word).ok());
    EXPECT_EQ(flag.value, "false");
  }
  for (const char* word : {"", "yes", "tRUE", "2", " true"}) {
    SCOPED_TRACE(word);
    Flag flag;
    flag.type = FlagType::kBool;
    EXPECT_FALSE(SetValue(flag, word).ok());
    // A refused value must leave the flag unmarked, or it would count as given on the command
    // line.
    EXPECT_FALSE(flag.changed);
  }
}

TEST(ParseFlagsTest, WritesTheFlagTarget) {
  std::string target = "untouched";
  Command command;
  command.use = "app";
  command.local_flags.AddString("config", '\0', "", "config file", &target);
  // AddString stores the default in the target at once, so "untouched" is gone before any word is
  // parsed.
  EXPECT_EQ(target, "");
  ASSERT_TRUE(ParseFlags(command, {"--config=c.yaml"}).ok());
  EXPECT_EQ(target, "c.yaml");
}

TEST(ParseFlagsTest, HugeInputStaysCheap) {
  auto root = NewTestTree();
  Command& ruvo = *root->children[0];
  const std::string huge(1 << 20, 'v');
  Words words(100000, "x");
  // A cluster of 1,048,576 v's, each setting verbose again; the next word is -u with the same text
  // as one single value.
  words.push_back("-" + huge);
  words.push_back("-u" + huge);
  const base::Result<Words> parsed = ParseFlags(ruvo, words);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().size(), 100000u);
  EXPECT_EQ(ruvo.local_flags.Find("user")->value, huge);
  EXPECT_EQ(ruvo.local_flags.Find("verbose")->value, "true");
}

}  // namespace
}  // namespace cmdtree
