// Runs the built tervio-cli as a user would: in a working directory of its own, with a clean
// environment, capturing both streams and the exit status.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct CliOptions {
  bool unset_home = false;                 // no home variable at all instead of a fresh empty home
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

// The built tervio-cli, as an absolute path, or the program that TERVIO_TEST_PROGRAM names.
std::filesystem::path CliProgram();

// Runs the program with `args` after its name. The environment holds the system's variables
// (SystemVariables), the home variable (HomeVariable: a fresh empty directory unless unset), then
// `env`, which may override any of them; standard input is empty.
CliResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {},
                 const CliOptions& options = {});

// The variable that names the home directory: HOME, or USERPROFILE on Windows.
std::string_view HomeVariable();

// `path` with each '/' replaced by the system's directory separator (a backslash on Windows, where
// the program joins the paths it shows with it), for expected texts.
std::string NativePath(std::string_view path);

// The path as UTF-8 text.
std::string Utf8(const std::filesystem::path& path);

// The system-specific parts (run_cli_posix.cc, run_cli_win32.cc).

// What every run's environment starts from: PATH, and on Windows the variables the system itself
// needs to start a program.
std::map<std::string, std::string> SystemVariables();

// Starts `program` with the words `argv` (its own name first) and the "NAME=value" texts `envp`
// (UTF-8) in `working_dir`, with empty standard input, and collects both streams and the exit
// status. A failure to start is a test failure, with status -1.
CliResult SpawnAndCapture(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp,
                          const std::filesystem::path& working_dir);

}  // namespace testing_support
