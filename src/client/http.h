// HTTPS exchanges with the service: one process-wide connection pool, TLS with verification, the
// proxy from the environment (client/proxy.h), limits on connecting and on the reply's size, and
// our own redirect loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "environment/environment.h"

namespace client {

// "tervio-cli/" and the version: the User-Agent of every request.
extern const std::string_view user_agent;

// Far above any reply of the service, far below what a run can afford to hold.
inline constexpr std::size_t kReplyLimit = std::size_t{64} << 20;

struct HttpRequest {
  std::string url = {};   // absolute https URL; ParseUrl accepts it
  std::string body = {};  // sent as a POST with Content-Length, never chunked
  // The program's own headers, in order (Content-Type, Authorization); the client adds only
  // Host, User-Agent, Accept-Encoding: gzip and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The most of the decoded reply body that is kept; a longer one fails reading with "reply
  // larger than 64 MiB" (for the default) and is dropped whole.
  std::size_t reply_limit = kReplyLimit;
};

struct HttpReply {
  long status = 0;
  std::string body;                       // decompressed; all of it unless read_error is set
  std::optional<std::string> read_error;  // reading the body failed; `body` holds what came
};

struct HttpExchange {
  std::optional<HttpReply> reply = {};    // absent when the exchange failed without a reply
  std::optional<std::string> error = {};  // `Post "URL": cause`; set whenever the exchange failed
};

// Fails, naming the header, when a header value of `request` holds a control character (C0 or
// DEL): such a value could end the header early and start another one.
base::Status CheckHeaderValues(const HttpRequest& request);

// Sends `request` through the proxy that `env` names, trusting the roots it names, and follows
// redirects: 301, 302 and 303 continue as a GET without body, 307
// and 308 repeat the POST; every header of the request is carried along, except that
// "Authorization" goes only to the first URL's host and its subdomains. A 3xx without Location
// is the reply. Fails without a reply when libcurl cannot be used, when a header value holds a
// control character, the proxy variable is malformed, on any name, connection, proxy or TLS
// failure (the TCP connect is limited to 30 seconds, the TLS handshake to 10; nothing after it),
// and on a redirect that leaves https. The tenth redirect fails with
// "stopped after 10 redirects" and hands back that reply with its body closed: empty, with a
// read_error unless it had no body.
HttpExchange Post(const HttpRequest& request, const environment::Environment& env);

}  // namespace client
