// The end-to-end case: the built tervio-cli, as users get it, runs `ruvo` against a local stand-in
// of the service of its own, reached under the built-in endpoint's name through the stand-in's
// proxy, with certificate verification on. Both streams and the exit status are compared exactly,
// and so is what the stand-in saw: its events (tunnels, handshakes, requests) and every request's
// bytes.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The secrets of a run. Cases write them as {pass}, {git_token}, {url_pass} (the password inside
// the clone URL), {token} (the access token the stand-in issues) and {proxy_pass}; the tables run
// with the test values, the secret audit with canaries. Both use only characters that the form
// encoding keeps as they are, so a body shows them unchanged.
struct Secrets {
  std::string pass, git_token, url_pass, token, proxy_pass;
};

// How a case starts the program. Every way but the first runs only on Linux, where it also checks
// that the run's peak memory stays under 256 MB.
enum class How {
  kRunCli,                     // as RunCli does
  kMeasured,                   // the same, on Linux
  kOutputReaderLeavesEarly,    // standard output is a pipe whose reader exits after one byte
  kStandardDescriptorsClosed,  // started with descriptors 0, 1 and 2 closed: nothing is captured
  kProcessListWatched,         // the process's command line is read while the token request waits
  // The same while the program waits on --config pipe.yaml, a named pipe in the working directory
  // that receives the case's work file of that name once the program has opened it.
  kConfigPipeWatched,
  // The same once the program has begun to read .cli.yaml, a work file, in its home (the working
  // directory): for runs that wait on nothing else, such as a completion request.
  kHomeConfigWatched,
};

// The secrets and the stand-in's ports "{port:NAME}" are filled in wherever a case has text.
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

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const E2eCase& c, std::ostream* os);

// Runs the case with `secrets`, with a stand-in of its own (so cases can run in parallel), and
// checks it; also that no stream shows a secret and, where the case watches the process list,
// that neither the list nor the process's environment does.
void RunCase(const E2eCase& c, const Secrets& secrets);

// An expected request: its head as the program sends it (line ends shown as "\n"), a blank line
// and `body`. "{length}" in the head stands for the length of the body.
std::string Request(std::string_view method, std::string_view target, std::string_view body,
                    std::string_view authorization = "",
                    std::string_view host = "api.tervio.example");

#ifdef _WIN32
// wine's sockets report a connection reset by the peer as the end of the stream.
inline constexpr char kResetMidBody[] = "transfer closed with 21 bytes remaining to read";
inline constexpr char kResetBeforeReply[] = "Empty reply from server";
#else
inline constexpr char kResetMidBody[] = "Recv failure: Connection reset by peer";
inline constexpr char kResetBeforeReply[] = "Recv failure: Connection reset by peer";
#endif

}  // namespace e2e
