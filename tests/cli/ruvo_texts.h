// The expected texts of `ruvo` runs in the black-box tables, built from what a refused or a passing
// run prints.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli_case.h"

namespace blackbox {

// "Using config file: PATH\n".
std::string UsingConfig(const std::string& path);

// The line for a file that the search in the home directory found: the program joins the
// directory and the name with the system's separator, a backslash on Windows. `path` is written
// with '/', as in "@HOME@/.cli.yaml".
std::string FoundConfig(const std::string& path);

// The refusal of a command that needs the home directory when its variable is unset or empty.
std::string NoHome();

// The settings of a complete run, as flags, keyed by setting: -u ann, -p pw, -g gitlab,
// -m false, -b main, -c https://git.example/team/app.git, -a bot, -t tok.
// "ruvo", those flags except the settings in `without`, then `more`.
std::vector<std::string> Ruvo(const std::vector<std::string>& more,
                              const std::vector<std::string>& without = {});

// The configuration dump of the complete run above with -v, with `changes` applied: a key maps
// to its printed value; a key that is not one of the sixteen adds a line.
std::string Dump(const std::map<std::string, std::string>& changes = {});

// A run that passed the checks: it prints `dump` (empty unless verbose), then fails at the token
// request, since the service's name does not resolve here; `config_line` comes first on
// standard error.
testing_support::Expected Passed(const std::string& dump = {}, const std::string& config_line = {});

// A run that the required-flag check refused, naming `missing` in the order given.
testing_support::Expected Refused(const std::vector<std::string>& missing,
                                  const std::string& config_line = {});

}  // namespace blackbox
