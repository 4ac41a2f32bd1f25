// One invocation of the command tree, from argument words to outcome, and the initialiser list.
#pragma once

#include <functional>

#include "base/result.h"
#include "cmdtree/command.h"
#include "console/console.h"

namespace cmdtree {

// Appends an action to the initialiser list, which runs before the hooks of every runnable command
// (not for help and version requests, nor for commands that only show their help).
void OnInitialize(std::function<void()> action);

// Runs one invocation of `root` with the argument words (program path excluded): adds the help,
// completion and completion-request commands, looks the words up, parses and executes. Help
// screens and the version line go to `out`; "Error:" lines and usage texts to `err`. Returns the
// error that ends the invocation, already reported on `err`; the caller repeats its message.
base::Status ExecuteTree(Command& root, const Words& words, console::Stream& out,
                         console::Stream& err);

// ExecuteTree for this process: standard streams set up, a start from the graphical shell refused
// (Windows), the process's argument words, standard output and standard error.
base::Status ExecuteProcess(Command& root, int argc, char** argv);

}  // namespace cmdtree
