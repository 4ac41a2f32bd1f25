// One invocation of the command tree, from argument words to outcome, and the initialiser list.
#pragma once

#include <functional>
#include <span>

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
// `memory`, when it holds one writable copy of each word (the process's argv), has the secret
// parts of flag values (Flag::secret, Flag::secret_part) overwritten with kBlank right after the
// words are parsed, before anything else runs.
base::Status ExecuteTree(Command& root, const Words& words, console::Stream& out,
                         console::Stream& err, std::span<char*> memory = {});

// What a secret byte becomes in the argument memory.
inline constexpr char kBlank = '*';

// ExecuteTree for this process: the process protected, standard streams set up, a start from the
// graphical shell refused (Windows), the process's argument words and their memory, standard
// output and standard error.
base::Status ExecuteProcess(Command& root, int argc, char** argv);

}  // namespace cmdtree
