#include "client/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "client/client.h"
#include "client/http_loader.h"
#include "client/trust_roots.h"
#include "client/url.h"

namespace client {
namespace {

constexpr int kRedirectLimit = 10;
constexpr long kConnectSeconds = 30;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kPooledConnections = 100;

struct EasyDeleter {
  const CurlApi* api;
  void operator()(CURL* easy) const { api->easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
  const CurlApi* api;
  void operator()(CURLSH* share) const { api->share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The pool that every exchange of the process shares: connections, DNS answers and TLS sessions,
// so the trigger request goes over the connection that the token request opened. Made after
// libcurl started (Curl() has returned), so at exit it is torn down before OpenSSL's own exit
// handler runs. One thread only, so no lock functions.
CURLSH* Pool(const CurlApi& api) {
  static const ShareHandle pool = [&api] {
    ShareHandle share(api.share_init(), ShareDeleter{&api});
    if (share != nullptr) {
      api.share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      api.share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      api.share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return share;
  }();
  return pool.get();
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The first of the two variables that is set and not empty.
std::string EnvEither(const char* upper, const char* lower) {
  std::string value = Env(upper);
  return value.empty() ? Env(lower) : value;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHeaderNamed(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(name[i]) != lower(wanted[i])) return false;
  }
  return true;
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
  std::string body;
  long last_status = 0;
  bool headers_done = false;  // the final (non-1xx) header block has ended
};

// The request body, handed to libcurl as it asks for it.
struct Upload {
  std::string_view rest;
};

std::size_t OnUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload.rest.size());
  std::copy_n(upload.rest.data(), n, buffer);
  upload.rest.remove_prefix(n);
  return n;
}

// libcurl sends a request again on a fresh connection when a reused one fails before any reply,
// even when the whole body went out: the service may have queued the run already. Refusing to
// rewind the body turns that resend into a failure.
int RefuseRewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Receiver*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const std::string_view line(data, size * count);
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

class Options {
 public:
  Options(const CurlApi& api, CURL* easy) : api_(api), easy_(easy) {}

  template <typename Value>
  void Set(CURLoption option, Value value, const char* name) {
    const CURLcode code = api_.easy_setopt(easy_, option, value);
    if (code != CURLE_OK && !failure_) {
      failure_ = fmt::format("cannot set {}: {}", name, api_.easy_strerror(code));
    }
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  const CurlApi& api_;
  CURL* easy_;
  std::optional<std::string> failure_;
};

HopResult Perform(const CurlApi& api, const Hop& hop, const HttpRequest& request) {
  HopResult result;
  EasyHandle easy(api.easy_init(), EasyDeleter{&api});
  if (easy == nullptr) {
    result.failure = "cannot make a libcurl handle";
    return result;
  }
  HeaderList headers(nullptr, SlistDeleter{&api});
  const auto add_header = [&](const std::string& line) {
    curl_slist* grown = api.slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  // An empty value after the colon removes the header that libcurl would add by itself.
  bool headers_ok = add_header("Accept:") && add_header("Expect:");
  for (const auto& [name, value] : request.headers) {
    if (!hop.authorization && IsHeaderNamed(name, "Authorization")) continue;
    headers_ok = headers_ok && add_header(name + ": " + value);
  }
  if (!headers_ok) {
    result.failure = "cannot build the request headers";
    return result;
  }

  Receiver receiver;
  Upload upload{.rest = request.body};
  char error_buffer[CURL_ERROR_SIZE] = "";
  const ProxySettings proxy = ProxyFromEnvironment();

  Options options(api, easy.get());
  options.Set(CURLOPT_ERRORBUFFER, error_buffer, "the error buffer");
  options.Set(CURLOPT_NOSIGNAL, 1L, "no signals");
  options.Set(CURLOPT_SHARE, Pool(api), "the connection pool");
  options.Set(CURLOPT_URL, hop.url.c_str(), "the URL");
  options.Set(CURLOPT_PROTOCOLS_STR, "https", "the allowed protocols");
  options.Set(CURLOPT_FOLLOWLOCATION, 0L, "redirect handling");
  options.Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "the TLS version");
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L, "certificate verification");
  options.Set(CURLOPT_SSL_VERIFYHOST, 2L, "host name verification");
#ifdef _WIN32
  options.Set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA), "the system roots");
#else
  // Always named, never left to libcurl's built-in roots (the static program has none).
  const TrustRoots roots = ChooseTrustRoots(Env("SSL_CERT_FILE"), Env("SSL_CERT_DIR"));
  options.Set(CURLOPT_CAINFO, roots.file.empty() ? nullptr : roots.file.c_str(), "the root bundle");
  options.Set(CURLOPT_CAPATH, roots.dir.empty() ? nullptr : roots.dir.c_str(),
              "the root directory");
#endif
  // Set even when empty, so that libcurl never looks up proxy variables of its own.
  options.Set(CURLOPT_PROXY, proxy.proxy.c_str(), "the proxy");
  options.Set(CURLOPT_NOPROXY, proxy.no_proxy.c_str(), "the proxy exceptions");
  options.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "proxy reply handling");
  // libcurl has no limit of its own for the TLS handshake: this one covers the TCP connect and
  // the handshake together.
  options.Set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds, "the connect time limit");
  options.Set(CURLOPT_TCP_KEEPALIVE, 1L, "TCP keep-alive");
  options.Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds, "the keep-alive idle time");
  options.Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds, "the keep-alive interval");
  options.Set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds, "the idle connection age");
  options.Set(CURLOPT_MAXCONNECTS, kPooledConnections, "the pool size");
  options.Set(CURLOPT_ACCEPT_ENCODING, "gzip", "the accepted encoding");
  const std::string agent(user_agent);
  options.Set(CURLOPT_USERAGENT, agent.c_str(), "the user agent");
  options.Set(CURLOPT_HTTPHEADER, headers.get(), "the headers");
  if (hop.post) {
    options.Set(CURLOPT_POST, 1L, "the POST method");
    options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()),
                "the body size");
    options.Set(CURLOPT_READFUNCTION, &OnUpload, "the body");
    options.Set(CURLOPT_READDATA, static_cast<void*>(&upload), "the body");
    options.Set(CURLOPT_SEEKFUNCTION, &RefuseRewind, "the body");
  } else {
    options.Set(CURLOPT_HTTPGET, 1L, "the GET method");
  }
  options.Set(CURLOPT_WRITEFUNCTION, &OnBody, "the body reader");
  options.Set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver), "the body reader");
  options.Set(CURLOPT_HEADERFUNCTION, &OnHeaderLine, "the header reader");
  options.Set(CURLOPT_HEADERDATA, static_cast<void*>(&receiver), "the header reader");
  if (options.failure()) {
    result.failure = options.failure();
    return result;
  }
  // HTTP/2 is offered where libcurl has it; without it the exchange stays on HTTP/1.1.
  api.easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));

  const CURLcode code = api.easy_perform(easy.get());
  std::string cause = error_buffer[0] != '\0' ? error_buffer : api.easy_strerror(code);
  if (code == CURLE_SEND_FAIL_REWIND) {
    cause = "the connection closed before the reply; the request was not sent again";
  }
  if (code != CURLE_OK && !receiver.headers_done) {
    result.failure = cause;
    return result;
  }
  long status = 0;
  long version = 0;
  char* redirect = nullptr;
  api.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  api.easy_getinfo(easy.get(), CURLINFO_HTTP_VERSION, &version);
  api.easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &redirect);
  result.reply.status = status;
  result.reply.http_version = version == CURL_HTTP_VERSION_2_0 ? 2 : 1;
  result.reply.body = std::move(receiver.body);
  if (code != CURLE_OK) result.reply.read_error = cause;
  if (redirect != nullptr) result.redirect_url = redirect;
  return result;
}

}  // namespace

ProxySettings ProxyFromEnvironment() {
  ProxySettings settings{.proxy = EnvEither("HTTPS_PROXY", "https_proxy")};
  const std::string configured = EnvEither("NO_PROXY", "no_proxy");
  for (std::size_t start = 0; start <= configured.size();) {
    std::size_t end = configured.find(',', start);
    if (end == std::string::npos) end = configured.size();
    std::string_view entry = std::string_view(configured).substr(start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry == "*") {
      settings.no_proxy = "*";
      return settings;
    }
    if (!entry.empty()) settings.no_proxy += std::string(entry) + ",";
    start = end + 1;
  }
  // libcurl matches names and addresses as written, so loopback written as IPv6 is listed too.
  settings.no_proxy += "localhost,127.0.0.0/8,::1,::ffff:127.0.0.0/104";
  return settings;
}

HttpExchange Post(const HttpRequest& request) {
  const base::Result<const CurlApi*> api = Curl();
  if (!api.ok()) return {.error = FailureText(request.url, api.error().message)};
  const base::Result<Url> first = ParseUrl(request.url);
  if (!first.ok()) return {.error = first.error().message};

  Hop hop{.url = request.url};
  for (int redirects = 0;;) {
    HopResult result = Perform(*api.value(), hop, request);
    if (result.failure) return {.error = FailureText(hop.url, *result.failure)};
    if (!IsRedirect(result.reply.status) || !result.redirect_url) return {.reply = result.reply};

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
  }
}

}  // namespace client
