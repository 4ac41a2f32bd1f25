// The ruvo command: its sixteen flags, the checks before its run, and the run itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmdtree/command.h"

namespace cmd {

extern cmdtree::Command* ruvoCmd;

// Attaches ruvo to `root` and declares its flags in table order.
void RegisterRuvo(cmdtree::Command& root);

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

}  // namespace cmd
