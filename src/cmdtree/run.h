// One invocation of the command tree, from argument words to outcome; the initialiser list, the
// fatal check and the one function that ends the process.
#pragma once

#include <functional>
#include <iosfwd>

#include "base/result.h"
#include "cmdtree/command.h"

namespace cmdtree {

// Appends an action to the initialiser list, which runs before the hooks of every runnable command.
void OnInitialize(std::function<void()> action);

// Runs one invocation of `root` with the argument words (program path excluded): adds the help,
// completion and completion-request commands, looks the words up, parses and executes. Help
// screens and the version line go to `out`; "Error:" lines and usage texts to `err`. Returns the
// error that ends the invocation, already reported on `err`; the caller repeats its message.
base::Status ExecuteTree(Command& root, const Words& words, std::ostream& out, std::ostream& err);

// The streams of the invocation in progress (std::cout and std::cerr outside one).
std::ostream& Out();
std::ostream& Err();

// Flushes both standard streams and ends the process. Callers: cmd::Execute, CheckErr, the
// graphical-shell refusal and a failed ruvo run.
[[noreturn]] void Exit(int status);

// The fatal check: with an error, writes "Error: <message>" to standard error and exits with 1.
void CheckErr(const base::Status& status);

}  // namespace cmdtree
