// One invocation of the command tree, from argument words to outcome; the initialiser list, the
// fatal check and the one function that ends the process.
#pragma once

#include <functional>

#include "base/result.h"
#include "cmdtree/command.h"
#include "cmdtree/stream.h"

namespace cmdtree {

// Appends an action to the initialiser list, which runs before the hooks of every runnable command
// (not for help and version requests, nor for commands that only show their help).
void OnInitialize(std::function<void()> action);

// Runs one invocation of `root` with the argument words (program path excluded): adds the help,
// completion and completion-request commands, looks the words up, parses and executes. Help
// screens and the version line go to `out`; "Error:" lines and usage texts to `err`. Returns the
// error that ends the invocation, already reported on `err`; the caller repeats its message.
base::Status ExecuteTree(Command& root, const Words& words, Stream& out, Stream& err);

// ExecuteTree for this process: standard streams set up, a start from the graphical shell refused
// (Windows), the process's argument words, standard output and standard error.
base::Status ExecuteProcess(Command& root, int argc, char** argv);

// The streams of the invocation in progress (standard output and error outside one).
Stream& Out();
Stream& Err();

// Flushes both standard streams and ends the process. Callers: cmd::Execute, CheckErr, the
// graphical-shell refusal and a failed ruvo run.
[[noreturn]] void Exit(int status);

// The fatal check: with an error, writes "Error: <message>" to standard error and exits with 1;
// with none, does nothing.
void CheckErr(const base::Status& status);

}  // namespace cmdtree
