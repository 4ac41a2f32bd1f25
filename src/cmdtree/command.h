// Command records: the nodes of the command tree, their flags, hooks and availability.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cmdtree/flag.h"

namespace cmdtree {

struct Command;
using Words = std::vector<std::string>;
// Run action, persistent pre-run hook and positional-word validator share this shape.
using Action = std::function<base::Status(Command& command, const Words& words)>;

struct Command {
  std::string use;         // name, optionally followed by a space and an argument hint
  std::string short_desc;  // one line, shown in the parent's list of commands
  std::string long_desc;   // top of the command's own help; short_desc when empty
  std::string version;     // non-empty only on the root: gives it a version flag
  std::vector<std::string> aliases;
  bool hidden = false;
  bool disable_flag_parsing = false;       // every word after the command is positional
  bool disable_flags_in_use_line = false;  // no " [flags]" after the usage line

  Action run;                 // optional: a command with a run action is runnable
  Action persistent_pre_run;  // optional: found by walking up from the command being run
  Action args_validator;      // optional: checks the positional words

  FlagSet local_flags;
  FlagSet persistent_flags;

  Command* parent = nullptr;
  std::vector<std::unique_ptr<Command>> children;  // insertion order
  std::string called_as;  // the name or alias under which lookup found the command

  std::string_view Name() const;  // use text up to its first space
  std::string Path() const;       // "tervio-cli ruvo"
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasAvailableSubcommands() const;
  // Not hidden, not the root's help command, and runnable or with an available subcommand.
  bool IsAvailable() const;
  // The longest name among the subcommands.
  size_t NameWidth() const;

  Command& AddCommand(std::unique_ptr<Command> child);
  std::unique_ptr<Command> RemoveCommand(const Command& child);
};

// A command's effective flags: its local flags, its own persistent flags, then the persistent
// flags of its ancestors, nearest first; a name already present is not added again.
Flag* FindFlag(Command& command, std::string_view name);
Flag* FindShorthand(Command& command, char shorthand);
// The effective flags in name order.
std::vector<Flag*> EffectiveFlags(Command& command);

// Gives the command its `help` flag ("-h", "help for <name>") unless it has one. The tree calls
// this only when the command is executed or its help is shown, so the flag never exists earlier.
void EnsureHelpFlag(Command& command);

// Gives a command with a version text its `version` flag ("version for <name>", shorthand "v"
// unless another flag has it) unless it has one; does nothing for other commands.
void EnsureVersionFlag(Command& command);

}  // namespace cmdtree
