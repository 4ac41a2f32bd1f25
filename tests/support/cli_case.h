// The black-box case of every command-line table: the built program run in a home and a working
// directory of its own, both streams and the exit status compared exactly.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct Expected {
  std::string out = {}, err = {};  // exact bytes, log stamps written as "TIME "
  int status = 0;
};

// "@HOME@" and "@WORK@" in the words, variable values, file contents and expected texts stand for
// the case's fresh home and working directories (siblings, so "../home" from the working
// directory is the home).
struct CliCase {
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
void PrintTo(const CliCase& c, std::ostream* os);

// Runs the case and checks both streams and the exit status.
void ExpectCli(const CliCase& c);

// A long expected text from tests/data/cli.
std::string Data(const std::string& name);

}  // namespace testing_support
