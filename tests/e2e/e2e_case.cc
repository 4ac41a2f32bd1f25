#include "e2e_case.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "placeholders.h"
#include "run_cli.h"
#include "standin.h"
#include "temp_dir.h"

// gcc says ASan is on with __SANITIZE_ADDRESS__, clang with __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define TERVIO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERVIO_ADDRESS_SANITIZER 1
#endif
#endif

namespace e2e {
namespace {

using testing_support::CliOptions;
using testing_support::CliResult;
using testing_support::Placeholders;
using testing_support::ReplaceLogStamps;
using testing_support::StandIn;
using testing_support::StandInRecord;
using testing_support::Substituted;

// The secrets as the cases write them.
Placeholders SecretPlaceholders(const Secrets& secrets) {
  return {{"{pass}", secrets.pass},
          {"{git_token}", secrets.git_token},
          {"{url_pass}", secrets.url_pass},
          {"{token}", secrets.token},
          {"{proxy_pass}", secrets.proxy_pass}};
}

// What fills an input of a case: the stand-in's ports, then the secrets.
Placeholders InputPlaceholders(const Secrets& secrets, const StandIn& standin) {
  Placeholders placeholders;
  for (const auto& [name, port] : standin.ports()) {
    placeholders.emplace_back("{port:" + name + "}", std::to_string(port));
  }
  const Placeholders secret_values = SecretPlaceholders(secrets);
  placeholders.insert(placeholders.end(), secret_values.begin(), secret_values.end());
  return placeholders;
}

// A run of more than 4096 equal bytes reads "{N times C}": the tables hold no huge texts, whose
// memory would count in the peak of every program the test starts.
std::string ShortenRuns(const std::string& text) {
  constexpr std::size_t kLongRun = 4096;
  std::string shortened;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_not_of(text[at], at), text.size());
    if (end - at > kLongRun) {
      shortened += "{" + std::to_string(end - at) + " times " + text[at] + "}";
    } else {
      shortened.append(text, at, end - at);
    }
    at = end;
  }
  return shortened;
}

// A text the program or the stand-in wrote, as the tables hold it: what varies from run to run
// in fixed form (testing_support::Normalise), long runs shortened.
std::string Comparable(std::string text, const StandIn& standin) {
#ifdef _WIN32
  // wine's sockets report a reset by the peer before any reply either as the end of the stream or
  // as a reset, as the timing falls: the table expects the first.
  text = Substituted(std::move(text), {{"Recv failure: Connection was reset", kResetBeforeReply}});
#endif
  return testing_support::Normalise(ShortenRuns(text), standin);
}

// The stand-in's events, one line each: "connect TARGET STATUS" (the proxy's tunnels),
// "handshake LISTENER #CONN TLS-VERSION SERVER-NAME", "handshake failed LISTENER #CONN" and
// "request LISTENER #CONN METHOD TARGET STATUS". CONN numbers the connections over all listeners.
std::string Events(const std::vector<StandInRecord>& records) {
  std::string text;
  for (const StandInRecord& r : records) {
    const std::string conn = " #" + std::to_string(r.conn);
    if (r.event == "connect") {
      text += "connect " + r.target + " " + std::to_string(r.status) + "\n";
    } else if (r.event == "handshake") {
      text += "handshake " + r.listener + conn + " " + r.tls + " " + r.sni + "\n";
    } else if (r.event == "handshake_failed") {
      text += "handshake failed " + r.listener + conn + "\n";
    } else {
      text += r.event + " " + r.listener + conn + " " + r.method + " " + r.target + " " +
              std::to_string(r.status) + "\n";
    }
  }
  return text;
}

// A request as the stand-in received it, its line ends shown as "\n". "{length}" in an expected
// one stands for the length of its body.
std::string RequestText(const StandInRecord& r) {
  return Substituted(r.head, {{"\r\n", "\n"}}) + "\n\n" + r.body;
}

#ifdef __linux__
// What a watching case saw while the program waited: /proc/PID/cmdline, NULs as blanks, and
// whether another process of the same user could read /proc/PID/environ.
struct Watched {
  std::string command_line;
  std::optional<bool> environ_readable;
};

// Whether this process can read the environment of process `pid`, of the same user: the program
// makes itself undumpable, which closes it to such neighbours. Root may read any process's
// environment, so when the tests run as root nothing can be told.
std::optional<bool> EnvironReadable(pid_t pid) {
  if (geteuid() == 0) return std::nullopt;
  const int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte = 0;
  const bool readable = read(fd, &byte, 1) >= 0;
  close(fd);
  return readable;
}

// The program's command line and its environment's readability, while it waits.
void WatchWaitingProgram(pid_t pid, Watched& watched) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  watched.command_line.assign(std::istreambuf_iterator<char>(file), {});
  std::replace(watched.command_line.begin(), watched.command_line.end(), '\0', ' ');
  watched.environ_readable = EnvironReadable(pid);
}

constexpr char kConfigPipe[] = "pipe.yaml";

// Sets `options` to start and watch the program as `how` says, for what RunCli does not do
// itself. The work files are in `options` already, filled; `work` is the working directory.
void PrepareLinuxRun(How how, const StandIn& standin, const std::filesystem::path& work,
                     CliOptions& options, Watched& watched) {
  switch (how) {
    case How::kRunCli:
    case How::kMeasured:
      break;
    case How::kOutputReaderLeavesEarly:
      options.out_limit = 1;
      break;
    case How::kStandardDescriptorsClosed:
      options.close_standard_streams = true;
      break;
    case How::kProcessListWatched:
      options.on_started = [&standin, &watched](int pid) {
        // The token request is recorded before its delayed reply is sent: the program is waiting.
        for (int i = 0; i < 1000 && standin.Requests().empty(); ++i) usleep(10000);
        WatchWaitingProgram(pid, watched);
      };
      break;
    case How::kHomeConfigWatched: {
      // Set up before the start: the first read of a file in the working directory is the
      // program's (writing the work files reads nothing).
      const int events = inotify_init1(IN_CLOEXEC);
      if (events < 0 || inotify_add_watch(events, work.c_str(), IN_ACCESS) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        return;
      }
      options.on_started = [events, &watched](int pid) {
        pollfd ready = {.fd = events, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, 10000) == 1) {
          WatchWaitingProgram(pid, watched);
        } else {
          ADD_FAILURE() << "the program never read its home configuration file";
        }
        close(events);
      };
      break;
    }
    case How::kConfigPipeWatched: {
      const std::string pipe_path = (work / kConfigPipe).string();
      if (mkfifo(pipe_path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
        return;
      }
      std::string content;
      if (const auto file = options.work_files.find(kConfigPipe);
          file != options.work_files.end()) {
        content = file->second;
        options.work_files.erase(file);
      }
      options.on_started = [pipe_path, content, &watched](int pid) {
        // Opening the writing end succeeds once the program has opened the pipe to read it.
        int pipe_fd = -1;
        for (int i = 0; i < 1000 && pipe_fd < 0; ++i) {
          pipe_fd = open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (pipe_fd < 0) usleep(10000);
        }
        if (pipe_fd < 0) {
          ADD_FAILURE() << "the program never opened " << kConfigPipe;
          return;
        }
        WatchWaitingProgram(pid, watched);
        fcntl(pipe_fd, F_SETFL, 0);
        EXPECT_EQ(write(pipe_fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        close(pipe_fd);
      };
      break;
    }
  }
}
#endif

}  // namespace

void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

std::string Request(std::string_view method, std::string_view target, std::string_view body,
                    std::string_view authorization, std::string_view host) {
  std::string text = std::string(method) + " " + std::string(target) +
                     " HTTP/1.1\nHost: " + std::string(host) + "\nUser-Agent: tervio-cli/" +
                     TERVIO_VERSION +
                     "\nAccept-Encoding: gzip\nContent-Type: application/x-www-form-urlencoded\n";
  if (!authorization.empty()) text += "Authorization: " + std::string(authorization) + "\n";
  if (method == "POST") text += "Content-Length: {length}\n";
  return text + "\n" + std::string(body);
}

void RunCase(const E2eCase& c, const Secrets& secrets) {
  SCOPED_TRACE(c.name);
  const StandIn standin;
  ASSERT_TRUE(standin.started());
  const Placeholders inputs = InputPlaceholders(secrets, standin);
  const auto fill = [&inputs](const std::string& text) { return Substituted(text, inputs); };

  nlohmann::json behaviour = nlohmann::json::parse(fill(c.behaviour));
  if (!behaviour.contains("clients")) behaviour["clients"] = {{"test-user", secrets.pass}};
  behaviour["tokens"] = {{"test-user", secrets.token}};
  standin.SetBehaviour(behaviour.dump());

  std::map<std::string, std::string> env = {{"SSL_CERT_FILE", standin.ca_file()},
                                            {"HTTPS_PROXY", standin.proxy_url()}};
  for (const auto& [name, value] : c.env) env[name] = fill(value);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(fill(arg));

  const testing_support::TempDir work;
  CliOptions options = {.working_dir = work.path()};
  for (const auto& [name, content] : c.work_files) options.work_files[name] = fill(content);
#ifdef __linux__
  Watched watched;
  PrepareLinuxRun(c.how, standin, work.path(), options, watched);
  if (c.how == How::kHomeConfigWatched) env["HOME"] = work.path().string();
#else
  if (c.how != How::kRunCli) FAIL() << "a case of Linux alone";
#endif
#if defined(__linux__) && !defined(TERVIO_ADDRESS_SANITIZER)
  // The program starts in this process's memory, so its peak figure is at least this process's
  // own: only below the bound does it tell the program's.
  rusage own = {};
  getrusage(RUSAGE_SELF, &own);
#endif
  const CliResult r = testing_support::RunCli(args, env, options);
#if defined(__linux__) && !defined(TERVIO_ADDRESS_SANITIZER)
  // Whatever the reply under the 64 MiB cap, a run stays below 256 MB (a 64 MiB error text takes
  // about 200). The sanitizers' shadow memory and quarantine would make the figure meaningless.
  constexpr long kPeakBoundKib = 250'000;
  if (c.how != How::kRunCli && own.ru_maxrss < kPeakBoundKib) {
    EXPECT_GT(r.peak_rss_kib, 0) << "no peak memory measured";
    EXPECT_LT(r.peak_rss_kib, kPeakBoundKib) << "peak memory in KiB";
  }
#endif
  standin.WaitIdle();

  EXPECT_EQ(Comparable(r.out, standin), c.out);
  EXPECT_EQ(Comparable(ReplaceLogStamps(r.err), standin), c.err);
  EXPECT_EQ(r.status, c.status);
  const std::vector<StandInRecord> records = standin.Records();
  EXPECT_EQ(Comparable(Events(records), standin), c.events);
  std::vector<std::string> sent, expected;
  for (const StandInRecord& record : records) {
    if (record.event == "request") sent.push_back(Comparable(RequestText(record), standin));
  }
  const Placeholders secret_values = SecretPlaceholders(secrets);
  for (const std::string& request : c.requests) {
    const std::string text = Substituted(request, secret_values);
    expected.push_back(
        Substituted(text, {{"{length}", std::to_string(text.size() - text.find("\n\n") - 2)}}));
  }
  EXPECT_EQ(sent, expected);

  // No secret is ever printed: neither of the run's own nor a token it was given. The failure
  // names the secret, never shows it.
  const std::pair<const char*, const std::string*> kinds[] = {
      {"password", &secrets.pass},
      {"Git token", &secrets.git_token},
      {"URL password", &secrets.url_pass},
      {"access token", &secrets.token},
      {"proxy password", &secrets.proxy_pass}};
  for (const auto& [kind, value] : kinds) {
    EXPECT_EQ(r.out.find(*value), std::string::npos) << "standard output shows the " << kind;
    EXPECT_EQ(r.err.find(*value), std::string::npos) << "standard error shows the " << kind;
  }
  // The process list shows the run's words, but not the values of -p and -t nor the clone URL's
  // user information, from before the configuration file is opened. Under an emulator it shows
  // the emulator's words, a copy of the program's that the program cannot overwrite. The
  // environment, which may hold TERVIO_PASS, is closed to other processes of the same user.
#if defined(__linux__) && !defined(TERVIO_EMULATED)
  if (c.how == How::kProcessListWatched || c.how == How::kConfigPipeWatched ||
      c.how == How::kHomeConfigWatched) {
    EXPECT_NE(watched.command_line.find(" ruvo -u test-user "), std::string::npos)
        << watched.command_line;
    EXPECT_EQ(watched.command_line.find(secrets.pass), std::string::npos)
        << "it shows the password";
    EXPECT_EQ(watched.command_line.find(secrets.git_token), std::string::npos)
        << "it shows the Git token";
    EXPECT_EQ(watched.command_line.find(secrets.url_pass), std::string::npos)
        << "it shows the URL password";
    // "ci:" and the password, blanked; the rest of the URL as given.
    const std::string blanked_url = " -c https://" + std::string(3 + secrets.url_pass.size(), '*') +
                                    "@git.example/team/app.git ";
    EXPECT_NE(watched.command_line.find(blanked_url), std::string::npos) << watched.command_line;
    EXPECT_NE(watched.environ_readable, std::optional<bool>(true))
        << "another process of the user can read its environment";
  }
#endif
}

}  // namespace e2e
