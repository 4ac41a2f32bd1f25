// The black-box case of every command-line table: the built program run in a home and a working
// directory of its own, both streams and the exit status compared exactly.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "placeholders.h"

namespace testing_support {

struct Expected {
  std::string out = {}, err = {};  // exact bytes, log stamps written as "TIME "
  int status = 0;
};

// "@HOME@" and "@WORK@" in the words, variable values, file contents, program and expected texts
// stand for the case's fresh home and working directories (siblings, so "../home" from the working
// directory is the home).
struct CliCase {
  std::string name;
  std::vector<std::string> args;  // words after the program name
  // After the system's variables, the home variable (HomeVariable) as @HOME@ and HTTPS_PROXY="".
  std::map<std::string, std::string> env = {};
  std::map<std::string, std::string> home_files = {}, work_files = {};  // relative path: content
  bool unset_home = false;                                              // no home variable at all
  Expected expected = {};
  // A program started in place of the built one, by its path from the working directory (such as
  // one of the work files); empty: the built program.
  std::string program = {};
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CliCase& c, std::ostream* os);

// Runs the case and checks both streams and the exit status. `more` are placeholders of the
// caller's, filled after @HOME@ and @WORK@ wherever those are.
void ExpectCli(const CliCase& c, const Placeholders& more = {});

// A long expected text from tests/data/cli.
std::string Data(const std::string& name);

}  // namespace testing_support
