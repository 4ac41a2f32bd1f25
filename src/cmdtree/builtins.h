// The commands the tree adds by itself at each invocation: help, completion with one command per
// shell, and the hidden completion-request command that the shell scripts call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cmdtree/command.h"

namespace cmdtree {

// Appends the `help` command to `root`: it shows the help screen of the command its words name,
// or "Unknown help topic [...]" and the root's usage on standard error (still a success).
void AddHelpCommand(Command& root);

// Appends the `completion` command with its bash, zsh, fish and powershell commands to `root`.
void AddCompletionCommand(Command& root);

// The hidden completion-request command ("__complete", alias "__completeNoDesc"): flag parsing
// off, at least one word.
std::unique_ptr<Command> NewCompletionRequestCommand();

// The completion script for `shell` ("bash", "zsh", "fish", "powershell") that completes the
// program `root_name`, with completion descriptions or without. Fails when no script can be made.
base::Result<std::string> CompletionScript(std::string_view shell, std::string_view root_name,
                                           bool descriptions);

// What the completion-request command writes: the candidate lines and the directive line for
// standard output, and the diagnostic line for standard error.
struct CompletionAnswerText {
  std::string out;
  std::string err;
};

// The answer to a completion request for the partly typed words after "__complete" (`words`,
// at least one), from the tree of `root`; candidates without descriptions unless `descriptions`.
base::Result<CompletionAnswerText> CompletionAnswer(Command& root, const Words& words,
                                                    bool descriptions);

}  // namespace cmdtree
