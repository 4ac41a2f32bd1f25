// The texts a command shows: help screen, usage text, flag lines and the version line. All are
// pure: they read the tree as it is and return the text; the caller writes it.
#pragma once

#include <span>
#include <string>

#include "cmdtree/command.h"

namespace cmdtree {

// The long description (or the short one), trailing white space removed, an empty line, then the
// usage text when the command is runnable or has subcommands.
std::string HelpScreen(Command& command);

// "Usage:" with the usage line and the command line for subcommands, the list of available
// subcommands, "Flags:" and "Global Flags:" and the closing hint; ends with one line feed. Lists
// only the flags that exist now.
std::string UsageText(Command& command);

// "tervio-cli ruvo [flags]": the parent's path and the use text, with " [flags]" when the command
// has flags, shows them in its use line and its use text does not already say "[flags]".
std::string UseLine(Command& command);

// One line per flag in name order, hidden ones left out: the left part ("  -u, --user string",
// "      --config string") padded so that every description starts three columns after the
// widest left part of these flags.
std::string FlagLines(std::span<const Flag* const> flags);

// "tervio-cli version 1.0.1\n".
std::string VersionLine(const Command& root);

}  // namespace cmdtree
