// End-to-end tables: the built tervio-cli, as users get it, runs `ruvo` against the local stand-in
// of the service, reached under the built-in endpoint's name through the stand-in's proxy, with
// certificate verification on. Each case compares both streams and the exit status exactly, and
// what the stand-in saw: its events (tunnels, handshakes, requests) and every request's bytes.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

using testing_support::CliResult;
using testing_support::ReplaceLogStamps;
using testing_support::RunCli;
using testing_support::StandIn;
using testing_support::StandInRecord;

constexpr std::string_view kEndpoint = "https://api.tervio.example/api/v1";
constexpr const char* kListeners[] = {"main",  "plain", "untrusted", "wronghost", "expired",
                                      "tls11", "proxy", "refused",   "silent",    "tlsproxy"};

// The secrets of a run. Cases write them as {pass}, {git_token}, {url_pass} (the password inside
// the clone URL), {token} (the access token the stand-in issues) and {proxy_pass}; the tables run
// with the test values, the secret audit with canaries. Both use only characters that the form
// encoding keeps as they are, so a body shows them unchanged.
struct Secrets {
  std::string pass, git_token, url_pass, token, proxy_pass;
};
const Secrets kTestSecrets = {"test-password", "test-git-token", "test-url-pass",
                              "test-access-token-1", "test-proxy-pass"};
const Secrets kCanaries = {"CANARY-pass-4f1e9a", "CANARY-gittoken-9b2c07", "CANARY-urlpass-77d0e3",
                           "CANARY-access-5a3c81", "CANARY-proxypass-e2b164"};

// How a case starts the program. Every way but the first runs only on Linux, where it also checks
// that the run's peak memory stays under 200 MiB.
enum class How {
  kRunCli,                     // as RunCli does
  kMeasured,                   // the same, on Linux
  kOutputReaderLeavesEarly,    // standard output is a pipe whose reader exits after one byte
  kStandardDescriptorsClosed,  // started with descriptors 0, 1 and 2 closed: nothing is captured
  kProcessListWatched,         // the process's command line is read while the token request waits
  // The same while the program waits on --config pipe.yaml, a named pipe in the working directory
  // that receives the case's work file of that name once the program has opened it.
  kConfigPipeWatched,
};

struct E2eCase {
  std::string name;
  std::vector<std::string> args;  // after the program name
  // The stand-in's behaviour, to which the client test-user with {pass} (unless it names clients
  // itself) and the token {token} issued to that client are added. "{}": the plain service.
  std::string behaviour = "{}";
  // Added to SSL_CERT_FILE (the stand-in's CA) and HTTPS_PROXY (its proxy), or replacing them.
  std::map<std::string, std::string> env = {};
  std::map<std::string, std::string> work_files = {};  // in the run's working directory
  // Exact bytes; log stamps read "TIME ", the stand-in's ports "{port:NAME}", durations "N ms"
  // and the TLS library's release "OpenSSL/V".
  std::string out = {}, err = {};
  int status = 0;
  std::string events = {};                 // one line per event the stand-in recorded
  std::vector<std::string> requests = {};  // each request's head, a blank line and its body
  How how = How::kRunCli;
};

void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string FillSecrets(std::string text, const Secrets& secrets) {
  ReplaceAll(text, "{pass}", secrets.pass);
  ReplaceAll(text, "{git_token}", secrets.git_token);
  ReplaceAll(text, "{url_pass}", secrets.url_pass);
  ReplaceAll(text, "{token}", secrets.token);
  ReplaceAll(text, "{proxy_pass}", secrets.proxy_pass);
  return text;
}

// An input of a case: secrets and the stand-in's ports filled in.
std::string Fill(std::string text, const Secrets& secrets, const StandIn& standin) {
  for (const char* name : kListeners) {
    ReplaceAll(text, "{port:" + std::string(name) + "}", std::to_string(standin.port(name)));
  }
  return FillSecrets(std::move(text), secrets);
}

#ifdef _WIN32
// wine's sockets report a connection reset by the peer as the end of the stream.
constexpr char kResetMidBody[] = "transfer closed with 21 bytes remaining to read";
constexpr char kResetBeforeReply[] = "Empty reply from server";
#else
constexpr char kResetMidBody[] = "Recv failure: Connection reset by peer";
constexpr char kResetBeforeReply[] = "Recv failure: Connection reset by peer";
#endif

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

// What varies from run to run in a text the program or the stand-in wrote.
std::string Normalise(std::string text, const StandIn& standin) {
  text = ShortenRuns(text);
#ifdef _WIN32
  // wine's sockets report a reset by the peer before any reply either as the end of the stream or
  // as a reset, as the timing falls: the table expects the first.
  ReplaceAll(text, "Recv failure: Connection was reset", kResetBeforeReply);
#endif
  for (std::size_t at = text.find(" after "); at != std::string::npos;
       at = text.find(" after ", at + 1)) {
    const std::size_t end = text.find_first_not_of("0123456789", at + 7);
    if (end > at + 7 && text.compare(end, 3, " ms") == 0) text.replace(at + 7, end - at - 7, "N");
  }
  for (std::size_t at = text.find("OpenSSL/"); at != std::string::npos;
       at = text.find("OpenSSL/", at + 1)) {
    const std::size_t colon = text.find(':', at);
    if (colon != std::string::npos) text.replace(at + 8, colon - at - 8, "V");
  }
  for (const char* name : kListeners) {
    const std::string port = std::to_string(standin.port(name));
    for (const std::string before : {":", " port "}) {
      const std::string from = before + port;
      for (std::size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + 1)) {
        const std::size_t end = at + from.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) continue;
        text.replace(at, from.size(), before + "{port:" + name + "}");
      }
    }
  }
  return text;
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
  std::string head = r.head;
  ReplaceAll(head, "\r\n", "\n");
  return head + "\n\n" + r.body;
}

std::string Request(std::string_view method, std::string_view target, std::string_view body,
                    std::string_view authorization = "",
                    std::string_view host = "api.tervio.example") {
  std::string text = std::string(method) + " " + std::string(target) +
                     " HTTP/1.1\nHost: " + std::string(host) + "\nUser-Agent: tervio-cli/" +
                     TERVIO_VERSION +
                     "\nAccept-Encoding: gzip\nContent-Type: application/x-www-form-urlencoded\n";
  if (!authorization.empty()) text += "Authorization: " + std::string(authorization) + "\n";
  if (method == "POST") text += "Content-Length: {length}\n";
  return text + "\n" + std::string(body);
}

#ifdef __linux__
struct LinuxRun {
  CliResult result;
  long peak_rss_kib = 0;
  // kProcessListWatched, kConfigPipeWatched: /proc/PID/cmdline, NULs as blanks, and whether
  // another process of the same user could read /proc/PID/environ.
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
void WatchWaitingProgram(pid_t pid, LinuxRun& run) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  run.command_line.assign(std::istreambuf_iterator<char>(file), {});
  std::replace(run.command_line.begin(), run.command_line.end(), '\0', ' ');
  run.environ_readable = EnvironReadable(pid);
}

constexpr char kConfigPipe[] = "pipe.yaml";

// Runs the program as RunCli does (a fresh home and working directory, the system's variables and
// `env`), started and watched as `how` says.
LinuxRun RunOnLinux(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    const std::map<std::string, std::string>& work_files, How how,
                    const StandIn& standin) {
  LinuxRun run;
  const testing_support::TempDir home, work;
  for (const auto& [name, content] : work_files) {
    if (how != How::kConfigPipeWatched || name != kConfigPipe) work.Write(name, content);
  }
  const std::string pipe_path = (work.path() / kConfigPipe).string();
  if (how == How::kConfigPipeWatched && mkfifo(pipe_path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    return run;
  }
  std::map<std::string, std::string> variables = testing_support::SystemVariables();
  variables["HOME"] = home.path().string();
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> argv = {testing_support::CliProgram().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (const auto& [name, value] : variables) envp.push_back(name + "=" + value);
  std::vector<char*> argv_ptrs, envp_ptrs;
  for (std::string& a : argv) argv_ptrs.push_back(a.data());
  for (std::string& e : envp) envp_ptrs.push_back(e.data());
  argv_ptrs.push_back(nullptr);
  envp_ptrs.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (how == How::kStandardDescriptorsClosed) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argv_ptrs.data(), envp_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    close(out[0]);
    close(err[0]);
    return run;
  }
  if (how == How::kOutputReaderLeavesEarly) {
    char byte = 0;
    if (read(out[0], &byte, 1) == 1) run.result.out.push_back(byte);
    close(out[0]);
    out[0] = -1;
  }
  if (how == How::kProcessListWatched) {
    // The token request is recorded before its delayed reply is sent: the program is waiting.
    for (int i = 0; i < 1000 && standin.Requests().empty(); ++i) usleep(10000);
    WatchWaitingProgram(pid, run);
  }
  if (how == How::kConfigPipeWatched) {
    // Opening the writing end succeeds once the program has opened the pipe to read it.
    int pipe_fd = -1;
    for (int i = 0; i < 1000 && pipe_fd < 0; ++i) {
      pipe_fd = open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (pipe_fd < 0) usleep(10000);
    }
    if (pipe_fd < 0) {
      ADD_FAILURE() << "the program never opened " << kConfigPipe;
    } else {
      WatchWaitingProgram(pid, run);
      fcntl(pipe_fd, F_SETFL, 0);
      const auto content = work_files.find(kConfigPipe);
      if (content != work_files.end()) {
        EXPECT_EQ(write(pipe_fd, content->second.data(), content->second.size()),
                  static_cast<ssize_t>(content->second.size()));
      }
      close(pipe_fd);
    }
  }
  // Both pipes are read to their ends, whichever the child fills first.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.result.out, &run.result.err};
  for (int open_count = (out[0] >= 0) + 1; open_count > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_rss_kib = usage.ru_maxrss;
  return run;
}
#endif

// Every case runs with a stand-in of its own, so cases can run in parallel.
void RunCase(const E2eCase& c, const Secrets& secrets) {
  SCOPED_TRACE(c.name);
  const StandIn standin;
  ASSERT_TRUE(standin.started());

  nlohmann::json behaviour = nlohmann::json::parse(Fill(c.behaviour, secrets, standin));
  if (!behaviour.contains("clients")) behaviour["clients"] = {{"test-user", secrets.pass}};
  behaviour["tokens"] = {{"test-user", secrets.token}};
  standin.SetBehaviour(behaviour.dump());

  std::map<std::string, std::string> env = {{"SSL_CERT_FILE", standin.ca_file()},
                                            {"HTTPS_PROXY", standin.proxy_url()}};
  for (const auto& [name, value] : c.env) env[name] = Fill(value, secrets, standin);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, secrets, standin));

  testing_support::CliOptions options;
  for (const auto& [name, content] : c.work_files) {
    options.work_files[name] = Fill(content, secrets, standin);
  }
  CliResult r;
  std::string command_line;
  std::optional<bool> environ_readable;
  if (c.how == How::kRunCli) {
    r = RunCli(args, env, options);
  } else {
#ifdef __linux__
    const LinuxRun run = RunOnLinux(args, env, options.work_files, c.how, standin);
    r = run.result;
    command_line = run.command_line;
    environ_readable = run.environ_readable;
#ifndef TERVIO_ADDRESS_SANITIZER
    // Whatever the reply under the 64 MiB cap, a run stays below 256 MB (a 64 MiB error text
    // takes about 200). The sanitizers' shadow memory and quarantine would make the figure
    // meaningless.
    EXPECT_LT(run.peak_rss_kib, 250'000) << "peak memory in KiB";
#endif
#else
    FAIL() << "a case of Linux alone";
#endif
  }
  standin.WaitIdle();

  EXPECT_EQ(Normalise(r.out, standin), c.out);
  EXPECT_EQ(Normalise(ReplaceLogStamps(r.err), standin), c.err);
  EXPECT_EQ(r.status, c.status);
  const std::vector<StandInRecord> records = standin.Records();
  EXPECT_EQ(Normalise(Events(records), standin), c.events);
  std::vector<std::string> sent, expected;
  for (const StandInRecord& record : records) {
    if (record.event == "request") sent.push_back(Normalise(RequestText(record), standin));
  }
  for (const std::string& request : c.requests) {
    std::string text = FillSecrets(request, secrets);
    ReplaceAll(text, "{length}", std::to_string(text.size() - text.find("\n\n") - 2));
    expected.push_back(std::move(text));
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
#ifndef TERVIO_EMULATED
  if (c.how == How::kProcessListWatched || c.how == How::kConfigPipeWatched) {
    EXPECT_NE(command_line.find(" ruvo -u test-user "), std::string::npos) << command_line;
    EXPECT_EQ(command_line.find(secrets.pass), std::string::npos) << "it shows the password";
    EXPECT_EQ(command_line.find(secrets.git_token), std::string::npos) << "it shows the Git token";
    EXPECT_EQ(command_line.find(secrets.url_pass), std::string::npos)
        << "it shows the URL password";
    // "ci:" and the password, blanked; the rest of the URL as given.
    const std::string blanked_url = " -c https://" + std::string(3 + secrets.url_pass.size(), '*') +
                                    "@git.example/team/app.git ";
    EXPECT_NE(command_line.find(blanked_url), std::string::npos) << command_line;
    EXPECT_NE(environ_readable, std::optional<bool>(true))
        << "another process of the user can read its environment";
  }
#endif
}

// The tables ---------------------------------------------------------------------------------

// A complete run with the secrets on the command line; the clone URL holds a password. `extra`
// follows, and a repeated flag overrides.
std::vector<std::string> RunArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args;
  std::istringstream words(
      "ruvo -u test-user -p {pass} -g gitlab -m false -b main "
      "-c https://ci:{url_pass}@git.example/team/app.git -a bot -t {git_token}");
  for (std::string word; words >> word;) args.push_back(word);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const std::string kTokenBody =
    "client_id=test-user&client_secret={pass}&grant_type=client_credentials";
const std::string kRunBody =
    "client_id=test-user&composer_config=&git_auto_merge=false&git_branch_target=main&"
    "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2Fapp.git&"
    "git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&git_namespace=team&git_project=app&"
    "git_tervio_token={git_token}&git_tervio_user=bot&grant_type=client_credentials&"
    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab";
const std::string kTokenRequest = Request("POST", "/api/v1/oauth/token", kTokenBody);
const std::string kTriggerRequest =
    Request("POST", "/api/v1/queue/add", kRunBody, "Bearer {token}");
// The trigger request after a token request that yielded no token.
const std::string kTokenlessTriggerRequest =
    Request("POST", "/api/v1/queue/add", kRunBody, "Bearer ");

// One tunnel through the proxy and one TLS connection, which both requests share.
const std::string kTunnel =
    "connect api.tervio.example:443 200\nhandshake main #2 TLSv1.3 api.tervio.example\n";
std::string TokenEvent(int status) {
  return "request main #2 POST /api/v1/oauth/token " + std::to_string(status) + "\n";
}
std::string TriggerEvent(int status) {
  return "request main #2 POST /api/v1/queue/add " + std::to_string(status) + "\n";
}
const std::string kRunEvents = kTunnel + TokenEvent(200) + TriggerEvent(200);

const std::string kRequested = "TIME Tervio Quillo trigger requested.\n";
const std::string kUrlEntry = "TIME URL: https://api.tervio.example/api/v1/queue/add\n";
const std::string kUnauthorized =
    "TIME You are not authorized for this request please check your TERVIO username and "
    "password\n";
const std::string kUndecodable =
    "TIME Something went wrong - did you forget to provide some parameters?\n";

// The dumps of RunArgs({"-v"}).
constexpr char kConfigDump[] = R"(Configuration
-------------
composer_config 
composer_update_constraints false
git_auto_merge false
git_branch_target main
git_clone_url https://xxxxx@git.example/team/app.git
git_host https://xxxxx@git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 
pass DEFINED --HIDDEN--
platform_version 
user test-user
vcs_provider gitlab
verbose true
)";
constexpr char kRequestDump[] = R"(RUVO Request https://api.tervio.example/api/v1/queue/add
------------
client_id [test-user]
composer_config []
git_auto_merge [false]
git_branch_target [main]
git_clone_url [https://xxxxx@git.example/team/app.git]
git_host [https://xxxxx@git.example]
git_namespace [team]
git_project [app]
git_tervio_token [DEFINED --HIDDEN--]
git_tervio_user [bot]
grant_type [client_credentials]
operation [RUVO]
operation_version []
platform_version []
vcs_provider [gitlab]
verbose [1]
)";

// A stand-in rule: `reply` answers every request to `path`.
std::string Rule(std::string_view path, std::string_view reply) {
  return R"({"path": ")" + std::string(path) + R"(", "reply": )" + std::string(reply) + "}";
}
std::string Rules(std::initializer_list<std::string> rules) {
  std::string joined;
  for (const std::string& rule : rules) joined += (joined.empty() ? "" : ", ") + rule;
  return R"({"rules": [)" + joined + "]}";
}
constexpr std::string_view kTokenPath = "/api/v1/oauth/token";
constexpr std::string_view kTriggerPath = "/api/v1/queue/add";

std::vector<E2eCase> RunCases() {
  return {
      {.name = "QueuedQuietlyOverOneConnection",
       .args = RunArgs(),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "QueuedVerboseWithBothDumps",
       .args = RunArgs({"-v"}),
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")}},
      // Settings as a CI job gives them: secrets and switches in TERVIO_ variables, where a
      // switch is the variable's text.
      {.name = "QueuedWithSettingsFromTheEnvironment",
       .args = {"ruvo", "-u", "test-user", "-g", "github", "-m", "yes", "-c",
                "https://git.example/team/app.git", "-b", "develop", "-a", "bot"},
       .env = {{"TERVIO_PASS", "{pass}"},
               {"TERVIO_GIT_TERVIO_TOKEN", "{git_token}"},
               {"TERVIO_VERBOSE", "1"},
               {"TERVIO_COMPOSER_UPDATE_CONSTRAINTS", "true"},
               {"TERVIO_OPERATION_VERSION", "1.2.0"},
               {"TERVIO_PLATFORM_VERSION", "8.2"}},
       .out = R"(Configuration
-------------
composer_config 
composer_update_constraints true
git_auto_merge yes
git_branch_target develop
git_clone_url https://git.example/team/app.git
git_host https://git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 1.2.0
pass DEFINED --HIDDEN--
platform_version 8.2
user test-user
vcs_provider github
verbose 1
RUVO Request https://api.tervio.example/api/v1/queue/add
------------
client_id [test-user]
composer_config []
composer_update_constraints [1]
git_auto_merge [yes]
git_branch_target [develop]
git_clone_url [https://git.example/team/app.git]
git_host [https://git.example]
git_namespace [team]
git_project [app]
git_tervio_token [DEFINED --HIDDEN--]
git_tervio_user [bot]
grant_type [client_credentials]
operation [RUVO]
operation_version [1.2.0]
platform_version [8.2]
vcs_provider [github]
verbose [1]
)",
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add",
                            "client_id=test-user&composer_config=&composer_update_constraints=1&"
                            "git_auto_merge=yes&git_branch_target=develop&"
                            "git_clone_url=https%3A%2F%2Fgit.example%2Fteam%2Fapp.git&"
                            "git_host=https%3A%2F%2Fgit.example&git_namespace=team&"
                            "git_project=app&git_tervio_token={git_token}&git_tervio_user=bot&"
                            "grant_type=client_credentials&operation=RUVO&"
                            "operation_version=1.2.0&platform_version=8.2&vcs_provider=github&"
                            "verbose=1",
                            "Bearer {token}")}},
      // Masked in the dump whatever their source; a URL's credentials, a password and a Git
      // token in a nested group too.
      {.name = "SettingsFromAConfigurationFile",
       .args = {"ruvo", "--config", "ruvo.yaml"},
       .work_files = {{"ruvo.yaml", R"(user: test-user
pass: {pass}
verbose: true
vcs_provider: gitlab
git_auto_merge: "false"
git_branch_target: main
git_clone_url: https://ci:{url_pass}@git.example/team/app.git
git_tervio_user: bot
git_tervio_token: {git_token}
composer:
  mirror: https://ci:{url_pass}@packages.example
deploy:
  pass: {pass}
  stages:
    - git_tervio_token: {git_token}
)"}},
       .out = R"(Configuration
-------------
composer map[mirror:https://xxxxx@packages.example]
composer_config 
composer_update_constraints false
deploy map[pass:DEFINED --HIDDEN-- stages:[map[git_tervio_token:DEFINED --HIDDEN--]]]
git_auto_merge false
git_branch_target main
git_clone_url https://xxxxx@git.example/team/app.git
git_host https://xxxxx@git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 
pass DEFINED --HIDDEN--
platform_version 
user test-user
vcs_provider gitlab
verbose true
)" + std::string(kRequestDump),
       .err = "Using config file: ruvo.yaml\n" + kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")}},
      {.name = "BlanksPlusAmpersandEqualsTildeAndUtf8AreEscapedEmptyValuesKept",
       .args =
           RunArgs({"-p", "{pass} &=+~\xC3\xBC", "-a", "ci bot+1&x=y~\xC3\xA9", "-b", "release/2.0",
                    "--composer_config", R"({"sort-packages": true})", "--git_namespace="}),
       .behaviour = R"({"clients": {"test-user": "{pass} &=+~\u00fc"}})",
       .err = kRequested,
       .events = kRunEvents,
       .requests =
           {Request("POST", "/api/v1/oauth/token",
                    "client_id=test-user&client_secret={pass}+%26%3D%2B~%C3%BC&"
                    "grant_type=client_credentials"),
            Request("POST", "/api/v1/queue/add",
                    "client_id=test-user&composer_config=%7B%22sort-packages%22%3A+true%7D&"
                    "git_auto_merge=false&git_branch_target=release%2F2.0&"
                    "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2Fapp.git&"
                    "git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&git_namespace=&"
                    "git_project=app&git_tervio_token={git_token}&"
                    "git_tervio_user=ci+bot%2B1%26x%3Dy~%C3%A9&grant_type=client_credentials&"
                    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab",
                    "Bearer {token}")}},
      {.name = "ServiceListsMissingFields",
       .args = RunArgs({"--vcs_provider=", "--git_project="}),
       .err = kRequested + "TIME [git_project is required vcs_provider is required]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add",
                            "client_id=test-user&composer_config=&git_auto_merge=false&"
                            "git_branch_target=main&"
                            "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2F"
                            "app.git&git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&"
                            "git_namespace=team&git_project=&git_tervio_token={git_token}&"
                            "git_tervio_user=bot&grant_type=client_credentials&operation=RUVO&"
                            "operation_version=&platform_version=&vcs_provider=",
                            "Bearer {token}")}},
      {.name = "ErrorsListedWithSuccessStatus",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath, R"({"status": 200, "body": "{\"errors\": [\"queue full\"]}"})")}),
       .err = kRequested + "TIME [queue full]\n",
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      // The service refuses the credentials without a token; the empty token still goes as
      // "Bearer ", and the refusal of the trigger ends the run.
      {.name = "WrongPasswordEndsInRefusal",
       .args = RunArgs(),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .err = kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest, kTokenlessTriggerRequest}},
      {.name = "WrongPasswordVerboseDumpsBeforeRefusal",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1", "Bearer ")}},
      {.name = "ServerErrorWithHtmlPage",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 500, "reason": "Internal Server Error",
           "headers": [["Content-Type", "text/html"]],
           "body": "<html><body><h1>500 Internal Server Error</h1></body></html>"})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(500),
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "EmptySuccessReply",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "body": ""})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "UndecodableTokenReplyLeavesTheTokenEmpty",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body": "<html>sign in</html>"})")}),
       .err = "TIME Can not unmarshal JSON\n" + kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(401),
       .requests = {kTokenRequest, kTokenlessTriggerRequest}},
      {.name = "TokenKeyInAnotherLetterCase",
       .args = RunArgs(),
       .behaviour =
           Rules({Rule(kTokenPath, R"({"status": 200, "body": "{\"ACCESS_TOKEN\": \"{token}\"}"})"),
                  Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ExpiresInAsStringStillGivesTheToken",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\", \"token_type\": \"Bearer\", \"expires_in\": \"3600\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .err = "TIME Can not unmarshal JSON\n" + kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "GzipReplyIsDecompressed",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 200, "gzip": true, "headers": [["Content-Type", "application/json"]],
               "body": "{\"queued\": true, \"run\": 1}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "SlowReplyStillCompletes",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath, R"({"status": 200, "delay_ms": 300, "body": "{\"queued\": true}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
  };
}

// Broken connections and replies.
std::vector<E2eCase> BrokenReplyCases() {
  return {
      {.name = "ReplyCutOffMidBody",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 200, "body": "{\"errors\": [\"never seen\"]}", "cut_after": 5})")}),
       .err = "TIME Error reading the response.\n"
              "[ERROR] - transfer closed with 21 bytes remaining to read\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ConnectionResetMidBody",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath,
           R"({"status": 200, "body": "{\"errors\": [\"never seen\"]}", "reset_after": 5})")}),
       .err = "TIME Error reading the response.\n[ERROR] - " + std::string(kResetMidBody) + "\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ConnectionResetBeforeTheTokenReply",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"reset_after": -1})")}),
       .err = "TIME Error on authentcation request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/oauth/token\": " +
              std::string(kResetBeforeReply) + "\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
      // The run may have been queued before the reset: the request is not sent again, though a
      // new connection was already on its way.
      {.name = "ConnectionResetBeforeTheTriggerReplyIsNotSentAgain",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"reset_after": -1})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/queue/add\": the connection closed before the "
              "reply; the request was not sent again\n",
       .status = 1,
       .events = kRunEvents + "connect api.tervio.example:443 200\n"
                              "handshake main #4 TLSv1.3 api.tervio.example\n",
       .requests = {kTokenRequest, kTriggerRequest}},
  };
}

std::vector<E2eCase> RedirectCases() {
  const std::string moved_get = Request("GET", "/moved/queue/add", "", "Bearer {token}");
  std::vector<E2eCase> cases = {
      // 301, 302 and 303 go on with a GET without body, which the service does not allow.
      {.name = "MovedPermanentlyGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath, R"({"status": 301, "headers": [["Location", "/moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(301) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      {.name = "FoundGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "headers":
           [["Location", "https://api.tervio.example/moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(302) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      {.name = "SeeOtherGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 303, "headers": [["Location", "../../../moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(303) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      // 307 and 308 repeat the POST; Authorization goes along only to the same host or below it.
      {.name = "TemporaryRedirectToSubdomainRepeatsPostWithAuthorization",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 307, "headers":
           [["Location", "https://sub.api.tervio.example/moved/queue/add"]]})")}),
       .err = kRequested,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(307) +
                 "connect sub.api.tervio.example:443 200\n"
                 "handshake main #4 TLSv1.3 sub.api.tervio.example\n"
                 "request main #4 POST /moved/queue/add 200\n",
       .requests = {kTokenRequest, kTriggerRequest,
                    Request("POST", "/moved/queue/add", kRunBody, "Bearer {token}",
                            "sub.api.tervio.example")}},
      {.name = "PermanentRedirectToOtherHostDropsAuthorization",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 308, "headers":
           [["Location", "https://localhost:{port:main}/moved/queue/add"]]})")}),
       .err = kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(308) +
                 "handshake main #3 TLSv1.3 localhost\n"
                 "request main #3 POST /moved/queue/add 401\n",
       .requests = {kTokenRequest, kTriggerRequest,
                    Request("POST", "/moved/queue/add", kRunBody, "", "localhost:{port:main}")}},
      // The form holds the password and the Git token: it never leaves TLS.
      {.name = "RedirectToHttpIsRefused",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 307, "headers":
           [["Location", "http://localhost:{port:plain}/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"http://localhost:{port:plain}/api/v1/queue/add\": redirect to a non-https URL "
              "refused\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(307),
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "RefusedTargetShowsNoCredentials",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "headers":
           [["Location", "http://ci:{url_pass}@localhost:{port:plain}/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"http://xxxxx@localhost:{port:plain}/api/v1/queue/add\": redirect to a non-https "
              "URL refused\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(302),
       .requests = {kTokenRequest, kTriggerRequest}},
  };

  // A redirect loop: the first request and nine more, then the tenth redirect stops it.
  std::string token_loop_events = kTunnel + TokenEvent(302);
  std::string trigger_loop_events = kTunnel + TokenEvent(200) + TriggerEvent(302);
  for (int i = 0; i < 9; ++i) {
    token_loop_events += "request main #2 GET /api/v1/oauth/token 302\n";
    trigger_loop_events += "request main #2 GET /api/v1/queue/add 302\n";
  }
  std::vector<std::string> token_loop = {kTokenRequest};
  token_loop.insert(token_loop.end(), 9, Request("GET", "/api/v1/oauth/token", ""));
  token_loop.push_back(kTokenlessTriggerRequest);
  std::vector<std::string> trigger_loop = {kTokenRequest, kTriggerRequest};
  trigger_loop.insert(trigger_loop.end(), 9,
                      Request("GET", "/api/v1/queue/add", "", "Bearer {token}"));
  // Without a body the closed reply reads as empty; with one, reading it fails.
  cases.push_back(
      {.name = "TokenRedirectLoopStopsAtTheTenth",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTokenPath, R"({"status": 302, "headers": [["Location", "/api/v1/oauth/token"]]})")}),
       .err = "TIME Error on authentcation request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/oauth/token\": stopped after 10 redirects\n"
              "TIME Can not unmarshal JSON\n" +
              kRequested + kUnauthorized,
       .status = 1,
       .events = token_loop_events + TriggerEvent(401),
       .requests = token_loop});
  cases.push_back(
      {.name = "TriggerRedirectLoopStopsAtTheTenth",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "body": "moved",
           "headers": [["Location", "/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/queue/add\": stopped after 10 redirects\n"
              "TIME Error reading the response.\n[ERROR] - read on closed response body\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = trigger_loop_events,
       .requests = trigger_loop});
  return cases;
}

std::string TokenFailure(std::string_view cause) {
  return "TIME Error on authentcation request.\n[ERROR] - Post "
         "\"https://api.tervio.example/api/v1/oauth/token\": " +
         std::string(cause) + "\n";
}

// How the connection is made: trust, TLS version and proxies. A failure before any reply ends
// the run after the token request's entry, and no form field has left the program.
std::vector<E2eCase> ConnectionCases() {
  const std::string tunnel = "connect api.tervio.example:443 200\n";
  return {
      {.name = "UntrustedCertificate",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "untrusted"}})",
       .err = TokenFailure("SSL certificate problem: self-signed certificate"),
       .status = 1,
       .events = tunnel + "handshake failed untrusted #2\n"},
      // The dump is the whole of standard output: nothing is repeated there after a failure.
      {.name = "UntrustedCertificateVerbose",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"proxy": {"route": "untrusted"}})",
       .out = kConfigDump,
       .err = TokenFailure("SSL certificate problem: self-signed certificate"),
       .status = 1,
       .events = tunnel + "handshake failed untrusted #2\n"},
      {.name = "CertificateForAnotherHost",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "wronghost"}})",
       .err = TokenFailure("SSL: no alternative certificate subject name matches target host "
                           "name 'api.tervio.example'"),
       .status = 1,
       .events = tunnel + "handshake wronghost #2 TLSv1.3 api.tervio.example\n"},
      {.name = "ExpiredCertificate",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "expired"}})",
       .err = TokenFailure("SSL certificate problem: certificate has expired"),
       .status = 1,
       .events = tunnel + "handshake failed expired #2\n"},
      {.name = "TlsVersionBelowOneTwo",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "tls11"}})",
       .err = TokenFailure("OpenSSL/V: error:0A00042E:SSL routines::tlsv1 alert protocol version"),
       .status = 1,
       .events = tunnel + "handshake failed tls11 #2\n"},
      // The program reaches the service only through the proxy here, so a refused connection to
      // the service is the proxy's to report.
      {.name = "ServiceRefusesTheConnection",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "refused"}})",
       .err = TokenFailure("CONNECT tunnel failed, response 502"),
       .status = 1,
       .events = "connect api.tervio.example:443 502\n"},
      {.name = "ProxyRefusesTheTunnel",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"refuse": true}})",
       .err = TokenFailure("CONNECT tunnel failed, response 403"),
       .status = 1,
       .events = "connect api.tervio.example:443 403\n"},
      {.name = "ProxyUnreachable",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://127.0.0.1:{port:refused}"}},
       .err = TokenFailure("Failed to connect to 127.0.0.1 port {port:refused} after N ms: "
                           "Couldn't connect to server"),
       .status = 1},
      {.name = "ProxyWithCredentials",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"auth": "proxy-user:{proxy_pass}"}})",
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#ifdef TERVIO_STATIC
      // The static program's OpenSSL reads no configuration file: not one that OPENSSL_CONF
      // names, here one that would allow no TLS version the program accepts.
      {.name = "OpenSslConfigurationNotRead",
       .args = RunArgs(),
       .env = {{"OPENSSL_CONF", "openssl.cnf"}},
       .work_files = {{"openssl.cnf",
                       "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                       "system_default = tls\n[tls]\nMaxProtocol = TLSv1.1\n"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#endif
      {.name = "ProxyRejectsTheCredentials",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"auth": "proxy-user:another-password"}})",
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("CONNECT tunnel failed, response 407"),
       .status = 1,
       .events = "connect api.tervio.example:443 407\n"},
      // Going direct, the program meets the service's name, which does not resolve here.
      {.name = "NoProxyGoesDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example"}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyWildcardSubdomainsInUpperCaseGoDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "other.example, *.TERVIO.example:443"}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyFullyQualifiedNameGoesDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example."}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyForAnotherPortStillTunnels",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example:8443,.example.com"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      // A malformed proxy variable is not used, and its password is never shown.
      {.name = "MalformedProxyVariableShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}#1@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"http://xxxxx@127.0.0.1:{port:proxy}\": unexpected "
                           "text after the host"),
       .status = 1},
      // An https proxy is trusted through the roots that the service is, and named when its
      // certificate is refused.
      {.name = "HttpsProxyTrustedLikeTheService",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#ifndef _WIN32
      // (On Windows the certificate store, where the tests put the stand-in's CA, is trusted
      // whatever the variables say.)
      {.name = "HttpsProxyCertificateRefused",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"},
               {"SSL_CERT_FILE", ""},
               {"SSL_CERT_DIR", "/nonexistent-tervio-roots"}},
       .err = TokenFailure("proxy \"https://127.0.0.1:{port:tlsproxy}\": SSL certificate problem: "
                           "unable to get local issuer certificate"),
       .status = 1,
       .events = "handshake failed tlsproxy #1\n"},
#endif
      // The tunnel's set-up, however slow, is no part of the service's 10-second handshake.
      {.name = "SlowTunnelOfHttpsProxy",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"delay_ms": 11000}})",
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "SilentServiceEndsAtTheHandshakeLimit",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "silent"}})",
       .err = TokenFailure("TLS handshake timed out after 10 seconds"),
       .status = 1,
       .events = "connect api.tervio.example:443 200\n"},
      {.name = "ProxyPortOutOfRangeShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}@127.0.0.1:99999"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:99999\": bad port"),
       .status = 1},
      // A "://" further on is no scheme: without a leading one, the user information starts the
      // variable.
      {.name = "ProxyVariableWithALaterSchemeShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}/?see=http://wiki"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:{port:proxy}/?see=http://wiki\": "
                           "unexpected text after the host"),
       .status = 1},
      {.name = "ProxyVariableWithColonSlashesShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}://@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:{port:proxy}\": unexpected text "
                           "after the host"),
       .status = 1},
      // %00 would cut the password short.
      {.name = "ProxyPasswordWithAnEscapedNulIsRefused",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}%00x@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"http://xxxxx@127.0.0.1:{port:proxy}\": malformed "
                           "user information"),
       .status = 1},
  };
}

// A hostile service, shell or pipe: each ends the run with one clear entry and nothing leaks.
std::vector<E2eCase> HostileCases() {
  std::vector<E2eCase> cases = {
      // A token with a line break would carry a header of the service's choosing: the trigger
      // request is not built.
      {.name = "TokenWithLineBreakIsNotSent",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\\r\\nX-Injected: yes\"}"})")}),
       .err = "TIME Error on building the request.\n[ERROR] - invalid value for header "
              "\"Authorization\": it holds a control character\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
      {.name = "TokenWithNulIsNotSent",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\\u0000rest\"}"})")}),
       .err = "TIME Error on building the request.\n[ERROR] - invalid value for header "
              "\"Authorization\": it holds a control character\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
  };
#ifdef __linux__
  const std::vector<E2eCase> linux_cases = {
      {.name = "EndlessReplyIsCutAt64MiB",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "endless": true})")}),
       .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      {.name = "GzipBombIsCutAt64MiB",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "gzip_zeros": 1073741824})")}),
       .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // Bytes that never reach the body count as well.
      {.name = "EndlessTrailersAreCutAt64MiB",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "endless_trailers": true})")}),
       .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      {.name = "EndlessChunkExtensionIsCutAt64MiB",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "endless_extension": true})")}),
       .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      {.name = "EndlessEmptyGzipBlocksAreCutAt64MiB",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "endless_empty_gzip": true})")}),
       .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // Just under 64 MiB of {"errors":[1,1,...]}, 65 KB on the wire: too many values to decode,
      // so no list of them either.
      {.name = "ReplyOfTooManyValuesDoesNotDecode",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 422, "json_values": 33554400})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // One error text that is the whole 64 MiB reply (64 KiB gzipped on the wire): logged as it
      // came, without holding the reply several times over.
      {.name = "ReplyOfOneLongErrorIsLogged",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 422, "error_text": 67108849})")}),
       .err = kRequested + "TIME [{67108849 times x}]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // The dumps' writes fail once the reader has gone; the run goes on and ends as it would.
      {.name = "OutputReaderLeavesAfterOneByte",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .out = "C",
       .err = kRequested + kUrlEntry + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1", "Bearer ")},
       .how = How::kOutputReaderLeavesEarly},
      // The log entry between the two requests must not go into the connection that a closed
      // standard error would have left its number to.
      {.name = "QueuedWithStandardDescriptorsClosed",
       .args = RunArgs({"-v"}),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\", \"expires_in\": \"3600\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")},
       .how = How::kStandardDescriptorsClosed},
      {.name = "ProcessListShowsNoSecret",
       .args = RunArgs({"--pass", "{pass}", "--git_tervio_token={git_token}", "-vt{git_token}"}),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "delay_ms": 1000, "body":
           "{\"access_token\": \"{token}\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")},
       .how = How::kProcessListWatched},
      // The secrets leave the process list before the configuration file is opened: here a pipe
      // that is written only once the program waits on it.
      {.name = "ProcessListShowsNoSecretWhileConfigWaits",
       .args = RunArgs({"--config", "pipe.yaml"}),
       .work_files = {{"pipe.yaml", "platform_version: \"8.3\"\n"}},
       .err = "Using config file: pipe.yaml\n" + kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request(
                                       "POST", "/api/v1/queue/add",
                                       [] {
                                         std::string body = kRunBody;
                                         ReplaceAll(body, "platform_version=&",
                                                    "platform_version=8.3&");
                                         return body;
                                       }(),
                                       "Bearer {token}")},
       .how = How::kConfigPipeWatched},
  };
  cases.insert(cases.end(), linux_cases.begin(), linux_cases.end());
#endif
  return cases;
}

class E2eTest : public testing::TestWithParam<E2eCase> {
 protected:
  void SetUp() override {
    if (std::string_view(TERVIO_ENDPOINT) != kEndpoint)
      GTEST_SKIP() << "built for another endpoint";
  }
};

TEST_P(E2eTest, ExactStreamsStatusAndRequests) { RunCase(GetParam(), kTestSecrets); }

INSTANTIATE_TEST_SUITE_P(Run, E2eTest, testing::ValuesIn(RunCases()),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(BrokenReply, E2eTest, testing::ValuesIn(BrokenReplyCases()),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Redirect, E2eTest, testing::ValuesIn(RedirectCases()),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Connection, E2eTest, testing::ValuesIn(ConnectionCases()),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Hostile, E2eTest, testing::ValuesIn(HostileCases()),
                         [](const auto& p) { return p.param.name; });

// Every case again with canaries for the secrets: no stream of any run, verbose or not, success
// or failure, shows one, while the requests show that each reached the service.
TEST(SecretAuditTest, NoCanaryInAnyStreamOfAnyCase) {
  if (std::string_view(TERVIO_ENDPOINT) != kEndpoint) GTEST_SKIP() << "built for another endpoint";
  for (const auto& table :
       {RunCases(), BrokenReplyCases(), RedirectCases(), ConnectionCases(), HostileCases()}) {
    for (const E2eCase& c : table) RunCase(c, kCanaries);
  }
}

}  // namespace
