// The ruvo command: its sixteen flags, the checks before its run, and the run itself.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cmdtree/command.h"
#include "settings/store.h"
#include "settings/value.h"

namespace cmd {

extern cmdtree::Command* ruvoCmd;

// Attaches ruvo to `root`, declares its flags in table order and binds each to `store` under its
// own name.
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
void fallbackGitVars(cmdtree::Command& command);
// Marks required every effective flag that is not set and not exempt.
void validateFlags(cmdtree::Command& command);

// The verbose configuration dump of `all` (the store's all settings): a title, then "key value"
// per top-level setting in key order; pass and git_tervio_token hidden unless empty, and the user
// information of URLs masked.
std::string ConfigurationDump(const settings::Value& all);

// The run action: reads the sixteen settings, writes the dump in verbose mode, gets the access
// token and asks the service to queue the run. Ends the process with 1 when the run was not queued
// (the client has logged why).
void Run(settings::Store& store);

// Overwrites with '*' the text of every value that the words give to `pass` or `git_tervio_token`
// (-p x, -px, -p=x, --pass x, --pass=x, also inside a cluster of shorthands), reading them as the
// flags of `command` are parsed, up to "--". Given the process's own argument memory after
// parsing, this keeps the secrets out of the process list for the rest of the run.
void HideSecretWords(cmdtree::Command& command, std::span<char*> words);

}  // namespace cmd
