// The root command, start-up registration, Execute, the --config flag and initConfig.
#pragma once

#include <string>
#include <string_view>

#include "cmdtree/command.h"

namespace cmd {

extern const std::string_view version;  // build_info.cc
// Never taken apart: the process ends without freeing the tree.
extern cmdtree::Command& rootCmd;
// Receives the value of --config; empty when the flag is absent.
extern std::string cfgFile;

// Builds the tree (Register) and runs one invocation with the process's argument words. Returns
// when the invocation succeeded (a run, a help screen, the version line); after a reported error
// it writes the error's message to standard output and ends the process with status 1.
void Execute(int argc, char** argv);

// Start-up registration in its fixed order: the root's texts and version, ruvo, then the root's
// own parts (initConfig, --config). Execute calls it once.
void Register();

// The initialiser: TERVIO_ environment lookup on, then the configuration file (--config, or the
// search in the home directory). Reports the file in use on standard error; a missing home
// directory ends the process through the fatal check.
void initConfig();

}  // namespace cmd
