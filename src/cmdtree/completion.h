// Shell completion: the answers to completion requests, and the scripts that make them from
// bash, zsh, fish and PowerShell (completion_<shell>.cc).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdtree/command.h"
#include "cmdtree/parse.h"

namespace cmdtree {

// The name of the hidden completion-request command, and the alias under which it answers without
// descriptions.
inline constexpr std::string_view kCompletionRequest = "__complete";
inline constexpr std::string_view kCompletionRequestNoDesc = "__completeNoDesc";

// Bits of the directive that ends an answer and tells the script what to do besides offering the
// candidates; 0 is the shell's default behaviour.
inline constexpr unsigned kDirectiveError = 1;          // offer nothing at all
inline constexpr unsigned kDirectiveNoSpace = 2;        // no space after the completion
inline constexpr unsigned kDirectiveNoFileComp = 4;     // no file names when nothing is offered
inline constexpr unsigned kDirectiveFilterFileExt = 8;  // files with the candidates as extensions
inline constexpr unsigned kDirectiveFilterDirs = 16;    // directories only

struct Completions {
  std::vector<std::string> candidates;  // "name", or "name\tdescription"
  unsigned directive = 0;
};

// What to offer for the last of `words` (the word being completed, possibly empty), the words
// before it being complete words typed after the root's name. The command is found with the tree's
// lookup and its flags are parsed with the tree's parser, so flags get the values a run would give
// them. Unknown commands and malformed flags give no candidates and the error directive.
Completions Complete(Command& root, const Words& words);

// Where the secret parts of flag values stand in `words`, which Complete would take: its command is
// found as Complete finds it and the words left for it are read by the parser (SecretSpans), the
// word being completed included. Changes nothing in the tree. Each span's word indexes `words`.
std::vector<WordSpan> CompletionSecrets(Command& root, const Words& words);

// The answer on standard output: one candidate per line, each cut at its first line break (and,
// without descriptions, at its first tab) and trimmed, then ":" and the directive.
std::string AnswerLines(const Completions& completions, bool descriptions);

// The diagnostic line on standard error, e.g. "Completion ended with directive 4 (no file
// completion)".
std::string DirectiveLine(unsigned directive);

// The completion scripts for the program `root_name`. They call it with kCompletionRequest, or
// with kCompletionRequestNoDesc when `descriptions` is false.
std::string BashScript(std::string_view root_name, bool descriptions);
std::string ZshScript(std::string_view root_name, bool descriptions);
std::string FishScript(std::string_view root_name, bool descriptions);
std::string PowerShellScript(std::string_view root_name, bool descriptions);

// A template (a completion script, the completion commands' long descriptions) filled in:
// "@NAME@" becomes `root_name`, "@ID@" the name made fit for a shell function name (every
// character but letters and digits becomes "_"), and "@REQUEST@" the completion-request command's
// name for `descriptions`.
std::string FillTemplate(std::string_view script, std::string_view root_name, bool descriptions);

}  // namespace cmdtree
