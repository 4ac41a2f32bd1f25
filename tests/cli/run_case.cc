/*
 * Runs one case in fresh directories and builds the words and texts that cases are made of. Cases
 * are written before their directories exist, so paths appear in them as placeholders, which
 * ExpectRun replaces in files, variables, words and expected texts alike. It writes the files
 * first, then starts the program, then compares both streams and the status. The command words and
 * the configuration dump draw on one table of required flags, so what is typed and what is
 * expected to be printed change together.
 */
#include "run_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "run_cli.h"
#include "standin.h"
#include "temp_dir.h"

namespace blackbox {
namespace {

// Works on its own copy of the text, so the case itself is never changed. With home "/t/home",
// "@HOME@/a" becomes "/t/home/a"; text without a placeholder comes back as it was.
std::string Substituted(std::string text, const std::string& home, const std::string& work) {
  // The pairs refer to the caller's strings instead of copying them, which is fine because the
  // array lives only as long as this call.
  const std::pair<std::string_view, const std::string&> names[] = {{"@HOME@", home},
                                                                   {"@WORK@", work}};
  for (const auto& [name, value] : names) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      // Moves past the inserted value, so a value that contained the placeholder itself could not
      // make the loop run forever.
      at += value.size();
    }
  }
  return text;
}

void WriteFiles(const std::filesystem::path& dir, const std::map<std::string, std::string>& files,
                const std::string& home, const std::string& work) {
  for (const auto& [name, content] : files) {
    const std::filesystem::path file =
        dir / std::filesystem::path(std::u8string(name.begin(), name.end()));
    // Opening a stream does not create directories, so a name such as "sub/c.yaml" needs this
    // first. Existing directories are left as they are.
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps "\n" from becoming "\r\n" on Windows, so the program reads exactly the
    // bytes of the case.
    std::ofstream stream(file, std::ios::binary);
    stream << Substituted(content, home, work);
  }
}

// The flags of a complete run, in the order they are typed.
struct RequiredFlag {
  // `value` is what is typed and `printed` is what the dump shows for it. They differ for the
  // password and the token, which the dump masks.
  std::string key, shorthand, value, printed;
};
// Built on the first call and kept until the program ends, so the returned reference stays valid
// and tables may call this at any time.
const std::vector<RequiredFlag>& RequiredFlags() {
  static const std::vector<RequiredFlag> flags = {
      {"user", "-u", "ann", "ann"},
      {"pass", "-p", "pw", "DEFINED --HIDDEN--"},
      {"vcs_provider", "-g", "gitlab", "gitlab"},
      {"git_auto_merge", "-m", "false", "false"},
      {"git_branch_target", "-b", "main", "main"},
      {"git_clone_url", "-c", "https://git.example/team/app.git",
       "https://git.example/team/app.git"},
      {"git_tervio_user", "-a", "bot", "bot"},
      {"git_tervio_token", "-t", "tok", "DEFINED --HIDDEN--"},
  };
  return flags;
}

// The log entry of a token request whose host name does not resolve.
std::string TokenFailure() {
  const std::string_view endpoint = TERVIO_CLI_ENDPOINT;
  std::string_view host = endpoint.substr(endpoint.find("://") + 3);
  host = host.substr(0, host.find('/'));
  return "TIME Error on authentcation request.\n[ERROR] - Post \"" + std::string(endpoint) +
         "/oauth/token\": Could not resolve host: " + std::string(host) + "\n";
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

void ExpectRun(const RunCase& c) {
  const testing_support::TempDir root;
  const std::filesystem::path home_dir = root.path() / "home";
  const std::filesystem::path work_dir = root.path() / "work";
  // Both directories are created here because WriteFiles makes directories only for files it
  // writes, and a case may have none.
  std::filesystem::create_directories(home_dir);
  std::filesystem::create_directories(work_dir);
  const std::string home = testing_support::Utf8(home_dir);
  const std::string work = testing_support::Utf8(work_dir);
  WriteFiles(home_dir, c.home_files, home, work);
  WriteFiles(work_dir, c.work_files, home, work);

  // Defaults go in first and the case's own variables are assigned over them, so a case can
  // replace the empty proxy or the home directory.
  std::map<std::string, std::string> env = {{"HTTPS_PROXY", ""}};
  const std::string home_variable(testing_support::HomeVariable());
  if (!c.unset_home) env[home_variable] = home;
  for (const auto& [name, value] : c.env) {
    // Only the value goes through the placeholders. The name HOME is mapped to the system's
    // variable, so one case serves both systems.
    env[name == "HOME" ? home_variable : name] = Substituted(value, home, work);
  }
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Substituted(arg, home, work));

  // unset_home is always on here because the home directory, if the case wants one, is already in
  // `env`.
  const testing_support::CliResult r =
      testing_support::RunCli(args, env, {.unset_home = true, .working_dir = work_dir});
  EXPECT_EQ(r.out, Substituted(c.expected.out, home, work));
  // Log stamps change with each run, so they are replaced in the real output before the
  // comparison.
  EXPECT_EQ(testing_support::ReplaceLogStamps(r.err), Substituted(c.expected.err, home, work));
  EXPECT_EQ(r.status, c.expected.status);
}

std::string Data(const std::string& name) {
  // A file that cannot be opened yields an empty text, not an error, so a misspelled name shows up
  // as a mismatch in the case that uses it.
  std::ifstream file(std::string(TERVIO_CLI_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string UsingConfig(const std::string& path) { return "Using config file: " + path + "\n"; }

std::string FoundConfig(const std::string& path) {
  return UsingConfig(testing_support::NativePath(path));
}

std::string NoHome() {
#ifdef _WIN32
  return "Error: %userprofile% is not defined\n";
#else
  return "Error: $HOME is not defined\n";
#endif
}

std::vector<std::string> Ruvo(const std::vector<std::string>& more,
                              const std::vector<std::string>& without) {
  std::vector<std::string> args = {"ruvo"};
  for (const RequiredFlag& flag : RequiredFlags()) {
    // Skips the flag together with its value. Ruvo({"-v"}, {"pass"}) gives 16 words: "ruvo", seven
    // pairs and "-v".
    if (std::find(without.begin(), without.end(), flag.key) != without.end()) continue;
    args.push_back(flag.shorthand);
    args.push_back(flag.value);
  }
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Dump(const std::map<std::string, std::string>& changes) {
  // The map sorts the lines by key, whatever the order of insertion. Host, namespace and project
  // are the parts of the clone URL in the flag table, so a case that changes the URL has to pass
  // those in `changes` too.
  std::map<std::string, std::string> lines = {
      {"composer_config", ""},
      {"composer_update_constraints", "false"},
      {"git_host", "https://git.example"},
      {"git_namespace", "team"},
      {"git_project", "app"},
      {"operation_version", ""},
      {"platform_version", ""},
      {"verbose", "true"},
  };
  for (const RequiredFlag& flag : RequiredFlags()) lines[flag.key] = flag.printed;
  // Runs last so that a change wins over both the defaults and the flag table.
  for (const auto& [key, value] : changes) lines[key] = value;
  std::string dump = "Configuration\n-------------\n";
  // An empty value still leaves the space after its key, so "composer_config " ends in a blank.
  for (const auto& [key, value] : lines) dump += key + " " + value + "\n";
  return dump;
}

Expected Passed(const std::string& dump, const std::string& config_line) {
  return {.out = dump, .err = config_line + TokenFailure(), .status = 1};
}

Expected Refused(const std::vector<std::string>& missing, const std::string& config_line) {
  std::string message = "required flag(s) ";
  for (size_t i = 0; i < missing.size(); ++i) {
    // The comma goes before every name but the first: "user" and "pass" give `required flag(s)
    // "user", "pass" not set`.
    message += (i == 0 ? "\"" : ", \"") + missing[i] + "\"";
  }
  message += " not set";
  return {.out = message + "\n",
          .err = config_line + "Error: " + message + "\n" + Data("ruvo_usage.txt") + "\n",
          .status = 1};
}

}  // namespace blackbox
