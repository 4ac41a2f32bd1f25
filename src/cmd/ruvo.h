// The ruvo command: its sixteen flags, the checks before its run, and the run itself.
#pragma once

#include "cmdtree/command.h"
#include "settings/store.h"

namespace cmd {

extern cmdtree::Command* ruvoCmd;

// Attaches ruvo to rootCmd, declares its flags in table order and binds each to `store`.
void RegisterRuvo(cmdtree::Command& root, settings::Store& store);

// Derives git_host, git_namespace and git_project from git_clone_url where they are not set.
void fallbackGitVars(cmdtree::Command& command);
// Marks required every effective flag that is not set and not exempt.
void validateFlags(cmdtree::Command& command);

}  // namespace cmd
