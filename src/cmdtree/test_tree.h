// A small command tree for the cmdtree tests, shaped like the program's: a root with a persistent
// string flag, a runnable command with string and bool flags, a group with a subcommand, a hidden
// command with an alias, and a command that is neither runnable nor a group.
#pragma once

#include <memory>

#include "cmdtree/command.h"

namespace cmdtree {

inline std::unique_ptr<Command> NewTestTree() {
  auto root = std::make_unique<Command>();
  root->use = "app";
  root->short_desc = "The app";
  root->long_desc = "An app for tests.";
  root->version = "9.9.9";
  root->persistent_flags.AddString("config", '\0', "", "config file");

  auto run = std::make_unique<Command>();
  run->use = "ruvo";
  run->short_desc = "Run it";
  run->run = [](Command&, const Words&) -> base::Status { return {}; };
  run->local_flags.AddString("user", 'u', "", "User");
  run->local_flags.AddString("pass", 'p', "", "Password");
  run->local_flags.AddBool("verbose", 'v', false, "Verbose mode");
  run->local_flags.AddBool("composer_update_constraints", '\0', false, "Constraints");
  run->local_flags.AddString("git_host", '\0', "", "Host");
  root->AddCommand(std::move(run));

  auto group = std::make_unique<Command>();
  group->use = "group";
  group->short_desc = "A group";
  group->persistent_flags.AddBool("all", 'A', false, "All of them");
  auto leaf = std::make_unique<Command>();
  leaf->use = "leaf";
  leaf->short_desc = "A leaf";
  leaf->run = [](Command&, const Words&) -> base::Status { return {}; };
  leaf->local_flags.AddBool("quiet", 'q', false, "Quiet");
  group->AddCommand(std::move(leaf));
  root->AddCommand(std::move(group));

  auto secret = std::make_unique<Command>();
  secret->use = "secret";
  secret->aliases = {"secretAlias"};
  secret->hidden = true;
  secret->run = [](Command&, const Words&) -> base::Status { return {}; };
  root->AddCommand(std::move(secret));

  auto ghost = std::make_unique<Command>();
  ghost->use = "ghost";
  ghost->short_desc = "Neither runnable nor a group";
  root->AddCommand(std::move(ghost));
  return root;
}

}  // namespace cmdtree
