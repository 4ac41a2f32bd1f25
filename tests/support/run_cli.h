// Runs the built tervio-cli as a user would: in a working directory of its own, with a clean
// environment, capturing both streams and the exit status.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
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
  // The program starts with its standard input, output and error closed instead of empty input
  // and two pipes: nothing is captured.
  bool close_standard_streams = false;
  // The reader of standard output leaves after this many bytes, closing its end of the pipe: the
  // program's later writes there fail.
  std::size_t out_limit = std::numeric_limits<std::size_t>::max();
  // Called with the process id once the program has started, before its streams are read: for
  // looking at it (or feeding it) while it runs.
  std::function<void(int pid)> on_started = {};
};

struct CliResult {
  std::string out, err;   // exact bytes
  int status = -1;        // exit status; 128 + the signal number when a signal ended it
  long peak_rss_kib = 0;  // the program's peak resident memory, in KiB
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
// (UTF-8) in `working_dir`, with empty standard input, and collects both streams, the exit status
// and the peak memory; `options` as RunCli takes them (close_standard_streams, out_limit,
// on_started). A failure to start is a test failure, with status -1.
CliResult SpawnAndCapture(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp,
                          const std::filesystem::path& working_dir, const CliOptions& options);

}  // namespace testing_support
