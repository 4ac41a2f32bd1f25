#include "client/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/ascii.h"
#include "client/http_loader.h"
#include "client/proxy.h"
#include "client/tls_bytes.h"
#include "client/trust_roots.h"
#include "client/url.h"

namespace client {
namespace {

constexpr int kRedirectLimit = 10;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kPooledConnections = 100;

struct EasyDeleter {
  const CurlApi* api;
  void operator()(CURL* easy) const { api->easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The one handle that every exchange of the process goes through, one after the other. Its pool of
// connections, DNS answers and TLS sessions outlives each exchange (curl_easy_reset clears the
// options alone), so the trigger request goes over the connection that the token request opened.
// One handle rather than one per exchange sharing a pool: each handle and each pool sets up its
// own name resolver, which reads the system's resolver files again. Made after libcurl started
// (Curl() has returned), so at exit it is torn down before OpenSSL's own exit handler runs.
CURL* ExchangeHandle(const CurlApi& api) {
  static EasyHandle handle(nullptr, EasyDeleter{&api});
#ifndef _WIN32
  // A process made by fork() does not go on with its parent's handle: the connections are the
  // parent's too, and the resolver was set up from the files the parent saw. It gets a handle of
  // its own; the parent's is left as it is, as closing it would end the parent's TLS sessions.
  static pid_t owner = 0;
  if (owner != getpid()) {
    static_cast<void>(handle.release());
    owner = getpid();
  }
#endif
  if (handle == nullptr) handle.reset(api.easy_init());
  return handle.get();
}

bool IsHttpsProxy(const std::optional<Proxy>& proxy) {
  return proxy && proxy->url.starts_with("https://");  // the scheme comes in lower case
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string FailureText(std::string_view url, std::string_view cause) {
  return fmt::format("Post \"{}\": {}", MaskUrlUserInfo(url), cause);
}

// One request of a redirect chain.
struct Hop {
  std::string url;
  bool post = true;           // false after a 301, 302 or 303: a GET without body
  bool authorization = true;  // whether "Authorization" goes along
};

// What one request brought back.
struct HopResult {
  std::optional<std::string> failure;  // cause, when no complete header block arrived
  HttpReply reply;
  std::optional<std::string> redirect_url;  // absolute target of the Location header
};

// Collects the reply while libcurl receives it.
struct Receiver {
  Blocks body = {};
  std::size_t limit = 0;  // the most of the decoded body, and of the bytes received, that is taken
  // TlsBytesRead() once the connection was ready and the request about to go out: what the
  // connection brings from then on is counted against the reply.
  std::optional<std::uint64_t> request_start = {};
  bool resend_refused = false;  // libcurl tried to send the request a second time
  bool over_limit = false;
  long last_status = 0;
  bool headers_done = false;  // the final (non-1xx) header block has ended

  // Whether the bytes received so far passed the limit; remembered for the reading error.
  bool RawOverLimit() {
    if (request_start && TlsBytesRead() - *request_start > limit) over_limit = true;
    return over_limit;
  }
};

// The exchange under way, for the record counter.
Receiver* receiving = nullptr;

// libcurl may go on reading HTTP/2 frames that bring nothing for the transfer without calling
// back in between: past the limit, the connections' reading sides are shut, so the next read
// ends the exchange. Idle connections of the pool end with it, which costs nothing: a reply over
// the limit ends the run.
void StopReadingPastTheLimit() {
  if (receiving == nullptr || receiving->over_limit || !receiving->RawOverLimit()) return;
  StopReadingConnections();
}

// The two limits of making a connection, which libcurl cannot tell apart: everything up to the
// service's TLS handshake (name lookup, TCP connect, an https proxy's own handshake and the
// tunnel), and that handshake from its start. A transfer past the handshake, or on a reused
// connection, has no limit at all. The watch also ends a reply that brings too many bytes.
struct ConnectWatch {
  const CurlApi* api = nullptr;
  CURL* easy = nullptr;
  Receiver* receiver = nullptr;
  std::chrono::milliseconds connect_limit = {};
  std::chrono::milliseconds handshake_limit = {};
  std::chrono::steady_clock::time_point start = {};
  // TLS contexts made before the service's own: one for an https proxy's handshake.
  int proxy_handshakes = 0;
  int handshakes = 0;
  std::optional<std::chrono::steady_clock::time_point> handshake_start = {};
  std::optional<std::string> cause = {};  // why the watch ended the exchange
};

// Taking less than libcurl offers makes it end the transfer with a write error.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const std::size_t n = size * count;
  if (receiver.RawOverLimit()) return 0;
  if (n > receiver.limit - receiver.body.size()) {
    receiver.over_limit = true;
    return 0;
  }
  receiver.body.Append(std::string_view(data, n));
  return n;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const std::string_view line(data, size * count);
  if (receiver.RawOverLimit()) return 0;
  if (line.starts_with("HTTP/")) {
    const std::size_t blank = line.find(' ');
    receiver.last_status =
        blank == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
  } else if ((line == "\r\n" || line == "\n") && receiver.last_status >= 200) {
    receiver.headers_done = true;
  }
  return size * count;
}

// Called once the connection is ready (made or reused, tunnel and TLS handshake done), just
// before the request goes out. libcurl sends a request again on a fresh connection when a reused
// one fails before any reply, even when the whole request went out: the service may have queued
// the run already. A second call is that resend, and is refused.
int OnRequestStart(void* user, char*, char*, int, int) {
  auto& receiver = *static_cast<ConnectWatch*>(user)->receiver;
  if (receiver.request_start) {
    receiver.resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  receiver.request_start = TlsBytesRead();
  return CURL_PREREQFUNC_OK;
}

// Called as the TLS library's context is made for a new connection: after those of the proxy,
// the service's handshake starts now. The records of the outermost TLS (an https proxy's, else
// the service's) are counted from now on, for as long as the connection lives.
CURLcode OnTlsContext(CURL*, void* context, void* user) {
  auto& watch = *static_cast<ConnectWatch*>(user);
  const bool service = ++watch.handshakes > watch.proxy_handshakes;
  if (service) watch.handshake_start = std::chrono::steady_clock::now();
  if (!service || watch.proxy_handshakes == 0) {
    CountTlsRecords(*watch.api, static_cast<ssl_ctx_st*>(context));
  }
  return CURLE_OK;
}

std::string DurationText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 != 0) return fmt::format("{} ms", limit.count());
  const auto seconds = limit.count() / 1000;
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

// libcurl calls this about once a second while it waits, from the start of the connection on,
// and after each read.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& watch = *static_cast<ConnectWatch*>(user);
  if (watch.receiver->RawOverLimit()) return 1;
  curl_off_t pretransfer = 0;
  watch.api->easy_getinfo(watch.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer > 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (watch.handshake_start) {
    if (now - *watch.handshake_start <= watch.handshake_limit) return 0;
    watch.cause =
        fmt::format("TLS handshake timed out after {}", DurationText(watch.handshake_limit));
    return 1;
  }
  if (now - watch.start <= watch.connect_limit) return 0;
  curl_off_t looked_up = 0;
  watch.api->easy_getinfo(watch.easy, CURLINFO_NAMELOOKUP_TIME_T, &looked_up);
  watch.cause = fmt::format("{} timed out after {}", looked_up == 0 ? "name lookup" : "connection",
                            DurationText(watch.connect_limit));
  return 1;
}

// The request's header lines: libcurl's own Accept and Expect removed, then the program's.
base::Result<HeaderList> HeaderLines(const CurlApi& api, const Hop& hop,
                                     const HttpRequest& request) {
  HeaderList headers(nullptr, SlistDeleter{&api});
  const auto add = [&](const std::string& line) {
    curl_slist* grown = api.slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  // An empty value after the colon removes the header that libcurl would add by itself.
  bool ok = add("Accept:") && add("Expect:");
  for (const auto& [name, value] : request.headers) {
    if (!hop.authorization && base::EqualsIgnoringAsciiCase(name, "Authorization")) continue;
    ok = ok && add(name + ": " + value);
  }
  if (!ok) return base::Error{"cannot build the request headers"};
  return headers;
}

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// One request of a redirect chain as libcurl makes it: the options of the process's handle, and
// everything they point to, which lives exactly as long as the transfer. The options are cleared
// as it ends, so no later exchange, and no clean-up at exit, can reach what it owned.
class Transfer {
 public:
  Transfer(const CurlApi& api, const Hop& hop, const HttpRequest& request,
           const std::optional<Proxy>& proxy)
      : api_(api),
        hop_(hop),
        request_(request),
        proxy_(proxy),
        easy_(ExchangeHandle(api)),
        headers_(nullptr, SlistDeleter{&api}),
        receiver_{.limit = request.reply_limit},
        watch_{.api = &api,
               .easy = easy_,
               .receiver = &receiver_,
               .connect_limit = request.connect_limit,
               .handshake_limit = request.handshake_limit,
               .start = std::chrono::steady_clock::now(),
               .proxy_handshakes = IsHttpsProxy(proxy) ? 1 : 0} {}
  ~Transfer() {
    if (easy_ != nullptr) api_.easy_reset(easy_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  HopResult Run(const TrustRoots& roots);

 private:
  template <typename Value>
  void Set(CURLoption option, Value value, const char* name) {
    const CURLcode code = api_.easy_setopt(easy_, option, value);
    if (code != CURLE_OK && !failure_) {
      failure_ = fmt::format("cannot set {}: {}", name, api_.easy_strerror(code));
    }
  }
  void SetTarget();
  void SetTrustRoots(const TrustRoots& roots);
  void SetProxy();
  void SetConnection();
  void SetWatchers();
  void SetRequest();
  void SetReceivers();
  void SetOptional();
  HopResult ReadBack(CURLcode code);

  const CurlApi& api_;
  const Hop& hop_;
  const HttpRequest& request_;
  const std::optional<Proxy>& proxy_;
  CURL* easy_;  // the process's, with its options cleared
  HeaderList headers_;
  Receiver receiver_;
  ConnectWatch watch_;
  char error_buffer_[CURL_ERROR_SIZE] = "";
  std::optional<std::string> failure_;  // the first option that libcurl refused
};

// Where to, over https alone with TLS 1.2 or later, verified; redirects are ours to follow.
void Transfer::SetTarget() {
  Set(CURLOPT_ERRORBUFFER, error_buffer_, "the error buffer");
  Set(CURLOPT_NOSIGNAL, 1L, "no signals");
  Set(CURLOPT_URL, hop_.url.c_str(), "the URL");
  Set(CURLOPT_PROTOCOLS_STR, "https", "the allowed protocols");
  Set(CURLOPT_FOLLOWLOCATION, 0L, "redirect handling");
  Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "the TLS version");
  Set(CURLOPT_SSL_VERIFYPEER, 1L, "certificate verification");
  Set(CURLOPT_SSL_VERIFYHOST, 2L, "host name verification");
}

// The roots that server certificates are checked against.
void Transfer::SetTrustRoots([[maybe_unused]] const TrustRoots& roots) {
#ifdef _WIN32
  Set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA), "the system roots");
  Set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA),
      "the proxy's system roots");
#else
  // Always named, never left to libcurl's built-in roots (the static program has none).
  // An https proxy is checked against the same roots as the service.
  const char* file = roots.file.empty() ? nullptr : roots.file.c_str();
  const char* dir = roots.dir.empty() ? nullptr : roots.dir.c_str();
  Set(CURLOPT_CAINFO, file, "the root bundle");
  Set(CURLOPT_CAPATH, dir, "the root directory");
  Set(CURLOPT_PROXY_CAINFO, file, "the proxy's root bundle");
  Set(CURLOPT_PROXY_CAPATH, dir, "the proxy's root directory");
#endif
}

// The proxy was chosen for this URL already; an empty one and an empty exception list keep
// libcurl from reading proxy variables of its own. Credentials go apart from the URL, so no text
// of libcurl's can quote them.
void Transfer::SetProxy() {
  Set(CURLOPT_PROXY, proxy_ ? proxy_->url.c_str() : "", "the proxy");
  Set(CURLOPT_NOPROXY, "", "the proxy exceptions");
  if (proxy_ && proxy_->user) {
    Set(CURLOPT_PROXYUSERNAME, proxy_->user->c_str(), "the proxy user");
    Set(CURLOPT_PROXYPASSWORD, proxy_->password ? proxy_->password->c_str() : "",
        "the proxy password");
  }
  Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "proxy reply handling");
}

// How the pool's connections are kept.
void Transfer::SetConnection() {
  // A backstop for both connection limits, which the progress callback keeps apart.
  Set(CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((request_.connect_limit + request_.handshake_limit).count()),
      "the connect time limit");
  Set(CURLOPT_TCP_KEEPALIVE, 1L, "TCP keep-alive");
  Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds, "the keep-alive idle time");
  Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds, "the keep-alive interval");
  Set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds, "the idle connection age");
  Set(CURLOPT_MAXCONNECTS, kPooledConnections, "the pool size");
}

// The time limits and the count of the bytes received, which libcurl reports to.
void Transfer::SetWatchers() {
  Set(CURLOPT_NOPROGRESS, 0L, "the progress callback");
  Set(CURLOPT_XFERINFOFUNCTION, &OnProgress, "the progress callback");
  Set(CURLOPT_XFERINFODATA, static_cast<void*>(&watch_), "the progress callback");
  // The bytes received are counted at the TLS layer, where every HTTP/2 frame shows too.
  Set(CURLOPT_SSL_CTX_FUNCTION, &OnTlsContext, "the byte counter");
  Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&watch_), "the byte counter");
  Set(CURLOPT_PREREQFUNCTION, &OnRequestStart, "the byte counter");
  Set(CURLOPT_PREREQDATA, static_cast<void*>(&watch_), "the byte counter");
  Set(CURLOPT_SOCKOPTFUNCTION, &OnSocketMade, "the socket list");
  Set(CURLOPT_CLOSESOCKETFUNCTION, &OnSocketClose, "the socket list");
}

// The method, the body and the header lines.
void Transfer::SetRequest() {
  static const std::string agent(user_agent);
  Set(CURLOPT_USERAGENT, agent.c_str(), "the user agent");
  Set(CURLOPT_ACCEPT_ENCODING, "gzip", "the accepted encoding");
  Set(CURLOPT_HTTPHEADER, headers_.get(), "the headers");
  if (!hop_.post) {
    Set(CURLOPT_HTTPGET, 1L, "the GET method");
    return;
  }
  // Handed over whole, so it goes out with the head in one write (a body read through a callback
  // would follow in a write of its own). Never sent twice: see OnRequestStart.
  Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()), "the body size");
  Set(CURLOPT_POSTFIELDS, request_.body.data(), "the body");
}

void Transfer::SetReceivers() {
  Set(CURLOPT_WRITEFUNCTION, &OnBody, "the body reader");
  Set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver_), "the body reader");
  Set(CURLOPT_HEADERFUNCTION, &OnHeaderLine, "the header reader");
  Set(CURLOPT_HEADERDATA, static_cast<void*>(&receiver_), "the header reader");
}

void Transfer::SetOptional() {
  // HTTP/2 where libcurl has it, else HTTP/1.1.
  api_.easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // A name lookup that never ends is left behind, not waited for, once the run gives up on it
  // (a libcurl older than 7.87 waits for it).
  api_.easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
}

// The request's outcome once libcurl has returned `code`.
HopResult Transfer::ReadBack(CURLcode code) {
  HopResult result;
  receiver_.RawOverLimit();  // the last bytes may have come after the last callback
  std::string cause = error_buffer_[0] != '\0' ? error_buffer_ : api_.easy_strerror(code);
  if (receiver_.resend_refused) {
    cause = "the connection closed before the reply; the request was not sent again";
  }
  if (watch_.cause) cause = *watch_.cause;
  // What came of a reply over the limit is not a reply of the service: none of it is kept.
  if (receiver_.over_limit) {
    cause = fmt::format("reply larger than {}", SizeText(receiver_.limit));
    receiver_.body.clear();
  }
  if (code != CURLE_OK && !receiver_.headers_done) {
    result.failure = cause;
    return result;
  }
  long status = 0;
  char* redirect = nullptr;
  api_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  api_.easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &redirect);
  result.reply.status = status;
  result.reply.body = std::move(receiver_.body);
  if (code != CURLE_OK) result.reply.read_error = cause;
  if (redirect != nullptr) result.redirect_url = redirect;
  return result;
}

HopResult Transfer::Run(const TrustRoots& roots) {
  HopResult result;
  if (easy_ == nullptr) {
    result.failure = "cannot make a libcurl handle";
    return result;
  }
  base::Result<HeaderList> headers = HeaderLines(api_, hop_, request_);
  if (!headers.ok()) {
    result.failure = headers.error().message;
    return result;
  }
  headers_ = std::move(headers.value());
  SetTarget();
  SetTrustRoots(roots);
  SetProxy();
  SetConnection();
  SetWatchers();
  SetRequest();
  SetReceivers();
  if (failure_) {
    result.failure = failure_;
    return result;
  }
  SetOptional();
  receiving = &receiver_;
  SetTlsRecordWatcher(&StopReadingPastTheLimit);
  const CURLcode code = api_.easy_perform(easy_);
  SetTlsRecordWatcher(nullptr);
  receiving = nullptr;
  result = ReadBack(code);
  // A refusal of the proxy's certificate is told apart from one of the service's.
  if (result.failure && IsHttpsProxy(proxy_) && watch_.handshakes <= watch_.proxy_handshakes &&
      (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR)) {
    result.failure = fmt::format("proxy \"{}\": {}", proxy_->url, *result.failure);
  }
  return result;
}

#ifndef _WIN32
// The roots for the trust variables of `env`. The system's folders do not change while the
// program runs, so the choice for the same variables is made once: the listing of a folder of
// hash links is not read again for the trigger request.
const TrustRoots& TrustRootsFor(const environment::Environment& env) {
  static std::map<std::pair<std::string, std::string>, TrustRoots> chosen;
  std::pair<std::string, std::string> variables{env.Get("SSL_CERT_FILE").value_or(""),
                                                env.Get("SSL_CERT_DIR").value_or("")};
  auto it = chosen.find(variables);
  if (it == chosen.end()) it = chosen.emplace(std::move(variables), ChooseTrustRoots(env)).first;
  return it->second;
}
#endif

}  // namespace

base::Status CheckHeaderValues(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (std::any_of(value.begin(), value.end(), base::IsAsciiControl)) {
      return base::Errorf("invalid value for header \"{}\": it holds a control character", name);
    }
  }
  return {};
}

HttpExchange Post(const HttpRequest& request, const environment::Environment& env) {
  const base::Result<const CurlApi*> api = Curl();
  if (!api.ok()) return {.error = FailureText(request.url, api.error().message)};
  const base::Result<Url> first = ParseUrl(request.url);
  if (!first.ok()) return {.error = first.error().message};
  if (const base::Status checked = CheckHeaderValues(request); !checked.ok()) {
    return {.error = FailureText(request.url, checked.error().message)};
  }
  const ProxyVariables proxy_variables = ProxyVariablesFromEnvironment(env);
#ifdef _WIN32
  const TrustRoots roots{};  // the system store instead
#else
  const TrustRoots& roots = TrustRootsFor(env);
#endif

  Hop hop{.url = request.url};
  Url hop_url = first.value();
  for (int redirects = 0;;) {
    const base::Result<std::optional<Proxy>> proxy = ProxyFor(hop_url, proxy_variables);
    if (!proxy.ok()) return {.error = FailureText(hop.url, proxy.error().message)};
    HopResult result = Transfer(*api.value(), hop, request, proxy.value()).Run(roots);
    if (result.failure) return {.error = FailureText(hop.url, *result.failure)};
    if (!IsRedirect(result.reply.status) || !result.redirect_url) {
      return {.reply = std::move(result.reply)};
    }

    const std::string& target = *result.redirect_url;
    const base::Result<Url> next = ParseUrl(target);
    if (!next.ok()) return {.error = FailureText(hop.url, next.error().message)};
    // The form carries the password and the Git token: it never leaves TLS.
    if (next.value().scheme != "https") {
      return {.error = FailureText(target, "redirect to a non-https URL refused")};
    }
    if (++redirects == kRedirectLimit) {
      HttpReply& reply = result.reply;
      const bool had_body = !reply.body.empty() || reply.read_error.has_value();
      reply.body.clear();
      reply.read_error.reset();
      if (had_body) reply.read_error = "read on closed response body";
      return {.reply = reply, .error = FailureText(target, "stopped after 10 redirects")};
    }
    if (result.reply.status != 307 && result.reply.status != 308) hop.post = false;
    hop.url = target;
    hop.authorization = IsDomainOrSubdomain(next.value().host, first.value().host);
    hop_url = next.value();
  }
}

}  // namespace client
