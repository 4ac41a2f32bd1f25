// Black-box cases of `ruvo` and its settings: each case runs in a home and a working directory of
// its own, and its expected texts are built from what a refused or a passing run prints.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace blackbox {

struct Expected {
  std::string out = {}, err = {};  // exact bytes, log stamps written as "TIME "
  int status = 0;
};

// "@HOME@" and "@WORK@" in the words, variable values, file contents and expected texts stand for
// the case's fresh home and working directories (siblings, so "../home" from the working
// directory is the home).
struct RunCase {
  std::string name;
  std::vector<std::string> args;  // words after the program name
  // After the system's variables, HOME=@HOME@ and HTTPS_PROXY="". HOME stands for the system's
  // home variable: USERPROFILE on Windows.
  std::map<std::string, std::string> env = {};
  std::map<std::string, std::string> home_files = {}, work_files = {};  // relative path: content
  bool unset_home = false;                                              // no home variable at all
  Expected expected = {};
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* os);

// Runs the case and checks both streams and the exit status.
void ExpectRun(const RunCase& c);

// A long expected text from tests/data/cli.
std::string Data(const std::string& name);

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
Expected Passed(const std::string& dump = {}, const std::string& config_line = {});

// A run that the required-flag check refused, naming `missing` in the order given.
Expected Refused(const std::vector<std::string>& missing, const std::string& config_line = {});

}  // namespace blackbox
