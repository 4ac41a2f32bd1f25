// HTTPS exchanges with the service: one process-wide connection pool, TLS with verification, the
// proxy from the environment and our own redirect loop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace client {

struct HttpRequest {
  std::string url;   // absolute https URL; ParseUrl accepts it
  std::string body;  // sent as a POST with Content-Length, never chunked
  // The program's own headers, in order (Content-Type, Authorization); the client adds only
  // Host, User-Agent, Accept-Encoding: gzip and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpReply {
  long status = 0;
  std::string body;                       // decompressed; all of it unless read_error is set
  std::optional<std::string> read_error;  // reading the body failed; `body` holds what came
  int http_version = 0;                   // 1 (HTTP/1.x) or 2, as the server chose
};

struct HttpExchange {
  std::optional<HttpReply> reply = {};    // absent when the exchange failed without a reply
  std::optional<std::string> error = {};  // `Post "URL": cause`; set whenever the exchange failed
};

// The proxy of the service requests: HTTPS_PROXY, or https_proxy when that is empty ("" for a
// direct connection), and the hosts reached directly: those of NO_PROXY (else no_proxy) and,
// always, localhost and the loopback addresses. ALL_PROXY and http_proxy play no part.
struct ProxySettings {
  std::string proxy = {};
  std::string no_proxy = {};  // comma-separated, as libcurl takes it; "*" for every host
};
ProxySettings ProxyFromEnvironment();

// Sends `request` and follows redirects: 301, 302 and 303 continue as a GET without body, 307
// and 308 repeat the POST; every header of the request is carried along, except that
// "Authorization" goes only to the first URL's host and its subdomains. A 3xx without Location
// is the reply. Fails without a reply when libcurl cannot be used, on any name, connection, proxy
// or TLS failure, and on a redirect that leaves https. The tenth redirect fails with
// "stopped after 10 redirects" and hands back that reply with its body closed: empty, with a
// read_error unless it had no body.
HttpExchange Post(const HttpRequest& request);

}  // namespace client
