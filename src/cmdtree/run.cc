#include "cmdtree/run.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cmdtree/builtins.h"
#include "cmdtree/completion.h"
#include "cmdtree/errors.h"
#include "cmdtree/lookup.h"
#include "cmdtree/parse.h"
#include "cmdtree/platform.h"
#include "cmdtree/screens.h"

namespace cmdtree {
namespace {

constinit std::vector<std::function<void()>> initializers;
enum class Ending { kDone, kHelpRequest };

bool IsTrue(Command& command, std::string_view flag_name) {
  const Flag* flag = FindFlag(command, flag_name);
  return flag != nullptr && flag->value == "true";
}

// Fails naming, in name order, every effective flag that carries the required mark and was not
// given on the command line.
base::Status CheckRequiredFlags(Command& command) {
  std::vector<std::string> missing;
  for (const Flag* flag : EffectiveFlags(command)) {
    if (flag->required && !flag->changed) missing.push_back(flag->name);
  }
  if (!missing.empty()) return RequiredFlagsNotSet(missing);
  return {};
}

// Overwrites the secret parts of the words that `found` gave its command in `memory`, which
// holds the words that lookup started from.
void Blank(const Found& found, const std::vector<WordSpan>& secrets, std::span<char*> memory) {
  for (const WordSpan& span : secrets) {
    const size_t origin = found.origins[span.word];
    if (origin >= memory.size() || memory[origin] == nullptr) continue;
    // The word in memory is the one parsed, byte for byte, so the span lies within it.
    const size_t length = found.words[span.word].size();
    if (std::char_traits<char>::length(memory[origin]) != length) continue;
    std::fill_n(memory[origin] + span.offset, span.size, kBlank);
  }
}

// Executes the command found with its words: flags parsed (their secrets blanked in `memory`),
// help and version answered, then the initialisers, the positional-word validator, the nearest
// persistent pre-run hook, the required-flag check and the run action, each of which can end it
// with an error.
base::Result<Ending> ExecuteCommand(const Found& found, std::span<char*> memory,
                                    console::Stream& out) {
  Command& command = *found.command;
  EnsureHelpFlag(command);
  EnsureVersionFlag(command);
  Words positional;
  if (command.disable_flag_parsing) {
    positional = found.words;
  } else {
    std::vector<WordSpan> secrets;
    base::Result<Words> parsed = ParseFlags(command, found.words, secrets);
    Blank(found, secrets, memory);
    if (!parsed.ok()) return parsed.error();
    positional = std::move(parsed).value();
  }
  if (IsTrue(command, "help")) return Ending::kHelpRequest;
  if (!command.version.empty() && IsTrue(command, "version")) {
    out.Write(VersionLine(command));
    return Ending::kDone;
  }
  if (!command.Runnable()) return Ending::kHelpRequest;

  for (const std::function<void()>& initialize : initializers) initialize();
  if (command.args_validator) {
    if (base::Status s = command.args_validator(command, positional); !s.ok()) return s.error();
  }
  for (Command* c = &command; c != nullptr; c = c->parent) {
    if (!c->persistent_pre_run) continue;
    if (base::Status s = c->persistent_pre_run(command, positional); !s.ok()) return s.error();
    break;
  }
  if (base::Status s = CheckRequiredFlags(command); !s.ok()) return s.error();
  if (base::Status s = command.run(command, positional); !s.ok()) return s.error();
  return Ending::kDone;
}

}  // namespace

void OnInitialize(std::function<void()> action) { initializers.push_back(std::move(action)); }

base::Status ExecuteTree(Command& root, const Words& words, console::Stream& out,
                         console::Stream& err, std::span<char*> memory) {
  if (memory.size() != words.size()) memory = {};
  console::ScopedStreams scoped(out, err);
  if (!root.children.empty()) {
    AddHelpCommand(root);
    AddCompletionCommand(root);
  }
  // The completion-request command stays only when it is the one invoked, so it is never listed
  // or suggested.
  Command& request = root.AddCommand(NewCompletionRequestCommand());
  const bool completing = Lookup(root, words).command == &request;
  if (!completing) root.RemoveCommand(request);

  Found found = Lookup(root, words);
  if (!found.status.ok()) {
    err.Write("Error: " + found.status.error().message + "\n" + "Run '" + found.command->Path() +
              " --help' for usage.\n");
    return found.status;
  }
  // A completion request carries the words typed so far, secrets included, and parses none of
  // them itself: they leave the argument memory now, before anything runs.
  if (completing) Blank(found, CompletionSecrets(root, found.words), memory);
  Command& command = *found.command;
  base::Result<Ending> ending = ExecuteCommand(found, memory, out);
  if (!ending.ok()) {
    err.Write("Error: " + ending.error().message + "\n" + UsageText(command) + "\n");
    return ending.error();
  }
  if (ending.value() == Ending::kHelpRequest) out.Write(HelpScreen(command));
  return {};
}

base::Status ExecuteProcess(Command& root, int argc, char** argv) {
  ProtectProcess();
  console::PrepareStandardStreams();
  RefuseGraphicalShellStart();
  return ExecuteTree(root, ArgumentWords(argc, argv), console::Stream::StandardOutput(),
                     console::Stream::StandardError(), ArgumentMemory(argc, argv));
}

}  // namespace cmdtree
