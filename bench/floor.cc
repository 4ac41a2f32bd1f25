// The floor of a full ruvo run: the two requests of a run (the token, then the trigger on the same
// kept-alive TLS connection) made with libcurl and nothing else, so bench/run.sh can say how far
// tervio-cli is from what the same libcurl needs for the same exchange.
//
//   ruvo_floor [--heap] BASE_URL USER PASS
//
// With --heap it first sets the heap up as the static tervio-cli does before its first exchange
// (client/heap.h), so the benchmark can tell the program's own work from what that set-up saves.
// It takes its proxy from HTTPS_PROXY and its roots from SSL_CERT_FILE and SSL_CERT_DIR, as
// tervio-cli does, and exits with 0 when both requests were answered with status 200.
//
// The connection is shaped as tervio-cli's client shapes it (client/http.cc, the Transfer's
// setters): one handle for both requests, https only, TLS 1.2 or later with peer and host
// verification, the roots named, HTTP/2 where libcurl has it, TCP keep-alive, gzip, the body
// handed over whole, the same user agent and header lines. A change to those options there belongs
// here too. Left out on purpose, as the program's own work that the floor does not do: the count
// of the TLS bytes received, the connection watch (progress and TLS context callbacks), the
// pre-request callback that refuses a second send, the socket list, the redirect handling and the
// reply limits.
#include <curl/curl.h>

#include "client/heap.h"

#ifdef TERVIO_STATIC_OPENSSL
#include <openssl/crypto.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUserAgent = "tervio-cli/" TERVIO_FLOOR_VERSION;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kPooledConnections = 100;
constexpr long kConnectLimitMs = 40000;  // the program's connect and handshake limits together

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string Encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string Form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string form;
  for (const auto& [key, value] : fields) {
    if (!form.empty()) form += '&';
    form += key;
    form += '=';
    form += Encoded(value);
  }
  return form;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The value of "access_token" in the token reply (a flat JSON object of plain strings).
std::string AccessToken(const std::string& reply) {
  const std::string key = "\"access_token\"";
  std::size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  at = reply.find('"', reply.find(':', at + key.size()));
  if (at == std::string::npos) return "";
  const std::size_t end = reply.find('"', at + 1);
  return end == std::string::npos ? "" : reply.substr(at + 1, end - at - 1);
}

// One POST on `easy`, whose connection options are set; the reply's status, 0 on failure.
long Post(CURL* easy, const std::string& url, const std::string& body,
          const std::string& authorization, std::string& reply) {
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  if (!authorization.empty()) headers = curl_slist_append(headers, authorization.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&reply));
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  if (code == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) std::fprintf(stderr, "ruvo_floor: %s\n", curl_easy_strerror(code));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool heap = argc > 1 && std::string_view(argv[1]) == "--heap";
  if (argc != 4 + (heap ? 1 : 0)) {
    std::fprintf(stderr, "usage: ruvo_floor [--heap] BASE_URL USER PASS\n");
    return 2;
  }
  char** const operands = argv + (heap ? 2 : 1);
  const std::string base = operands[0];
  const std::string user = operands[1];
  const std::string pass = operands[2];
  if (heap) client::PrepareHeapForExchanges();
#ifdef TERVIO_STATIC_OPENSSL
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) return 1;
#endif
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return 1;

  // The roots as the program picks them when either variable is set (the benchmarks set one);
  // otherwise the system's hashed directory.
  const std::string file = Variable("SSL_CERT_FILE");
  std::string dir = Variable("SSL_CERT_DIR");
  if (dir.empty()) dir = "/etc/ssl/certs";
  const std::string proxy = Variable("HTTPS_PROXY");
  const std::string agent(kUserAgent);

  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, dir.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file.empty() ? nullptr : file.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kPooledConnections);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);

  std::string token_reply;
  const long token_status = Post(
      easy, base + "/oauth/token",
      Form({{"client_id", user}, {"client_secret", pass}, {"grant_type", "client_credentials"}}),
      "", token_reply);
  const std::string token = AccessToken(token_reply);
  std::string trigger_reply;
  const long trigger_status =
      token_status != 200 || token.empty()
          ? 0
          : Post(easy, base + "/queue/add",
                 Form({{"client_id", user},
                       {"composer_config", ""},
                       {"git_auto_merge", "false"},
                       {"git_branch_target", "main"},
                       {"git_clone_url", "https://git.example/team/app.git"},
                       {"git_host", "https://git.example"},
                       {"git_namespace", "team"},
                       {"git_project", "app"},
                       {"git_tervio_token", "bench-git-token"},
                       {"git_tervio_user", "bench-bot"},
                       {"grant_type", "client_credentials"},
                       {"operation", "RUVO"},
                       {"operation_version", ""},
                       {"platform_version", ""},
                       {"vcs_provider", "gitlab"}}),
                 "Authorization: Bearer " + token, trigger_reply);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  return token_status == 200 && trigger_status == 200 ? 0 : 1;
}
