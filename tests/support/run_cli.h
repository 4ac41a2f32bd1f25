// Runs the built tervio-cli as a user would: in a working directory of its own, with a clean
// environment, capturing both streams and the exit status.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct CliOptions {
  bool unset_home = false;                 // no HOME at all instead of a fresh empty one
  std::filesystem::path working_dir = {};  // empty: a fresh temporary directory
  // Files written before the run, by path relative to the fresh home or the working directory.
  std::map<std::string, std::string> home_files = {};
  std::map<std::string, std::string> work_files = {};
  std::filesystem::path program = {};  // empty: the built tervio-cli
};

struct CliResult {
  std::string out, err;  // exact bytes
  int status = -1;       // exit status; 128 + the signal number when a signal ended it
};

// The built tervio-cli.
std::filesystem::path CliProgram();

// Runs the program with `args` after its name. The environment holds PATH, HOME (a fresh empty
// directory unless unset), then `env`, which may override either; standard input is empty.
CliResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {},
                 const CliOptions& options = {});

// The system-specific part (run_cli_posix.cc): starts `program` with the words `argv` (its own
// name first) and the "NAME=value" texts `envp` in `working_dir`, with empty standard input,
// and collects both streams and the exit status. A failure to start is a test failure, with
// status -1.
CliResult SpawnAndCapture(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp,
                          const std::filesystem::path& working_dir);

}  // namespace testing_support
