/*
 * Builds the command words of a ruvo run and the exact texts the run should print, without
 * starting anything itself. Ruvo gives the words and Dump the matching configuration, both from
 * one flag table, while Passed and Refused wrap such texts into the expected streams and status.
 * Both outcomes carry status 1, since even a run that passes the checks stops at the token
 * request.
 */
#include "ruvo_texts.h"

#include <algorithm>
#include <string_view>

#include "run_cli.h"

namespace blackbox {
namespace {

// The flags of a complete run, in the order they are typed.
struct RequiredFlag {
  std::string key, shorthand, value, printed;
};
// The order of the entries is the order of the words on the command line. It does not affect the
// dump, which is sorted by key.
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
  // Relies on "://" being in the endpoint, since the host is taken from three characters after its
  // start.
  std::string_view host = endpoint.substr(endpoint.find("://") + 3);
  host = host.substr(0, host.find('/'));
  return "TIME Error on authentcation request.\n[ERROR] - Post \"" + std::string(endpoint) +
         "/oauth/token\": Could not resolve host: " + std::string(host) + "\n";
}

}  // namespace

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
    // `without` holds setting names such as "git_auto_merge", not flags such as "-m"; a name that
    // matches no key has no effect.
    if (std::find(without.begin(), without.end(), flag.key) != without.end()) continue;
    args.push_back(flag.shorthand);
    args.push_back(flag.value);
  }
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Dump(const std::map<std::string, std::string>& changes) {
  // These eight lines and the eight from the flag table make up the sixteen of a full dump.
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
  // Assigning by key replaces a line that exists and adds one that does not: {"verbose", "false"}
  // keeps sixteen lines, an unlisted key makes seventeen.
  for (const auto& [key, value] : changes) lines[key] = value;
  std::string dump = "Configuration\n-------------\n";
  for (const auto& [key, value] : lines) dump += key + " " + value + "\n";
  return dump;
}

testing_support::Expected Passed(const std::string& dump, const std::string& config_line) {
  return {.out = dump, .err = config_line + TokenFailure(), .status = 1};
}

// The message appears twice, bare on standard output and behind "Error: " on standard error, where
// the config line comes first and the usage last.
testing_support::Expected Refused(const std::vector<std::string>& missing,
                                  const std::string& config_line) {
  std::string message = "required flag(s) ";
  for (size_t i = 0; i < missing.size(); ++i) {
    message += (i == 0 ? "\"" : ", \"") + missing[i] + "\"";
  }
  message += " not set";
  return {.out = message + "\n",
          .err = config_line + "Error: " + message + "\n" +
                 testing_support::Data("ruvo_usage.txt") + "\n",
          .status = 1};
}

}  // namespace blackbox
