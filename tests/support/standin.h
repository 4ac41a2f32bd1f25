// The local HTTPS stand-in of the service (tools/standin/standin.py) for tests: started in a fresh
// directory, stopped when the object goes, its recorded events readable at any time.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// One line of the stand-in's record; fields that the event does not have stay empty.
struct StandInRecord {
  std::string event;     // "handshake", "handshake_failed", "request" or "connect"
  std::string listener;  // "main", "plain", "proxy", ...
  int conn = 0;          // connection number, counted over all listeners
  std::string method, target, version;
  std::string head;  // the request head as received, without the final blank line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 0;          // the status the stand-in answered with
  std::string tls, alpn;   // handshake: TLS version and chosen protocol
  std::string sni, error;  // handshake: server name asked for; handshake_failed: why
};

struct StandInOptions {
  bool h2 = false;  // also serve fixed replies over HTTP/2 (nghttpd) on the listener "h2"
  // Certificates from a CA made for this stand-in alone, which nothing trusts, instead of the
  // shared set's.
  bool own_ca = false;
};

class StandInProcess;

// On Windows the tests run under wine, and the stand-in, a program of the host, is started there
// on their behalf (tests/windows/standin-host.py); the shared set's CA is then made trusted in
// the Windows certificate store, where the program takes its roots from.
class StandIn {
 public:
  // Starts the stand-in and waits for its ready line. On failure a test failure is added and
  // started() is false.
  explicit StandIn(StandInOptions options = {});
  ~StandIn();  // stops it: closes its standard input and waits for it to end
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool started() const { return !ca_file_.empty(); }
  // The port of a listener (0 for a name the stand-in has none of), and every listener's port by
  // name, as the stand-in reported them: tools/standin/standin.py says what each one does.
  int port(std::string_view listener) const;
  const std::map<std::string, int, std::less<>>& ports() const { return ports_; }
  const std::string& ca_file() const { return ca_file_; }
  const std::string& ca_dir() const { return ca_dir_; }  // the CA under its hash name
  // "https://localhost:PORT/api/v1" for the listener.
  std::string base_url(std::string_view listener = "main") const;
  std::string proxy_url() const;  // "http://127.0.0.1:PORT"

  // Replaces behaviour.json (rules, clients, tokens, proxy settings) for the requests that follow.
  void SetBehaviour(std::string_view json) const;

  // Waits (at most 10 s) until every connection accepted so far has ended and been recorded: after
  // the client process has exited, Records() then holds all of its connections.
  void WaitIdle() const;

  std::vector<StandInRecord> Records() const;
  std::vector<StandInRecord> Requests() const;               // only the "request" events
  int Handshakes(std::string_view listener = "main") const;  // completed TLS handshakes

 private:
  std::unique_ptr<StandInProcess> process_;
  std::filesystem::path state_;  // its directory: behaviour.json, records.jsonl
  std::map<std::string, int, std::less<>> ports_;
  std::string ca_file_;  // set once the ready line came
  std::string ca_dir_;
};

// `text` with the "YYYY/MM/DD HH:MM:SS " stamp at the start of each log line replaced by
// "TIME ", so whole log texts can be compared.
std::string ReplaceLogStamps(std::string_view text);

// `text`, written by the program or the stand-in, with what varies from run to run put in fixed
// form: each port of the stand-in after ":" or " port " as "{port:NAME}" (a longer number that
// starts with a port's digits stays as it is), libcurl's timings " after N ms" as N, and the
// OpenSSL release that its TLS errors name as "OpenSSL/V".
std::string Normalise(std::string text, const StandIn& standin);

}  // namespace testing_support
