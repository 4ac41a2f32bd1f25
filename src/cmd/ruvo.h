// The ruvo command: its sixteen flags, the checks before its run, and the run itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmdtree/command.h"
#include "settings/store.h"
#include "settings/value.h"

namespace cmd {

extern cmdtree::Command* ruvoCmd;

// Attaches ruvo to `root`, declares its flags in table order and binds each to `store` under its
// own name; its checks and its run read `store`. The password, the Git token and the clone URL's
// user information are marked secret.
void RegisterRuvo(cmdtree::Command& root, settings::Store& store);

// The parts of an http(s) clone URL: the host with its scheme, the first path segment, and the
// rest of the path less one final ".git".
struct GitParts {
  std::string host;
  std::string git_namespace;
  std::string project;
  bool operator==(const GitParts&) const = default;
};
// nullopt when the URL does not have that shape (ssh, scp form, upper-case scheme, ...).
std::optional<GitParts> SplitCloneUrl(std::string_view url);

// Derives git_host, git_namespace and git_project from git_clone_url where they are not set.
void fallbackGitVars(cmdtree::Command& command, settings::Store& store);
// Marks required every effective flag that is not set in `store` and not exempt.
void validateFlags(cmdtree::Command& command, const settings::Store& store);

// The verbose configuration dump of the store's all settings: a title, then "key value" per
// top-level setting in key order. The value of a secret setting (Store::IsSecret) shows the mask
// text unless it is empty text, under that key at any depth of the configuration file too; the
// user information of URLs is masked.
std::string ConfigurationDump(const settings::Store& store);

// The run action: reads the sixteen settings, writes the dump in verbose mode, gets the access
// token and asks the service to queue the run. Ends the process with 1 when the run was not queued
// (the client has logged why).
void Run(settings::Store& store);

}  // namespace cmd
