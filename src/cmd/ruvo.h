// The ruvo command: its sixteen flags, the checks before its run, and the run itself.
#pragma once

#include "cmdtree/command.h"

namespace cmd {

extern cmdtree::Command* ruvoCmd;

// Attaches ruvo to `root` and declares its flags in table order.
void RegisterRuvo(cmdtree::Command& root);

// Derives git_host, git_namespace and git_project from git_clone_url where they are not set.
void fallbackGitVars(cmdtree::Command& command);
// Marks required every effective flag that is not set and not exempt.
void validateFlags(cmdtree::Command& command);

}  // namespace cmd
