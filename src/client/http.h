// HTTPS exchanges with the service: one process-wide connection pool, TLS with verification, the
// proxy from the environment (client/proxy.h), limits on connecting and on the reply's size, and
// our own redirect loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "client/blocks.h"
#include "environment/environment.h"

namespace client {

// "tervio-cli/" and the version: the User-Agent of every request.
extern const std::string_view user_agent;

// Far above any reply of the service, far below what a run can afford to hold.
inline constexpr std::size_t kReplyLimit = std::size_t{64} << 20;
// Opening the connection: name lookup, TCP connect and any proxy tunnel.
inline constexpr std::chrono::milliseconds kConnectLimit = std::chrono::seconds(30);
// The service's TLS handshake, from its start.
inline constexpr std::chrono::milliseconds kHandshakeLimit = std::chrono::seconds(10);

struct HttpRequest {
  std::string url = {};   // absolute https URL; ParseUrl accepts it
  std::string body = {};  // sent as a POST with Content-Length, never chunked
  // The program's own headers, in order (Content-Type, Authorization); the client adds only
  // Host, User-Agent, Accept-Encoding: gzip and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The most bytes one reply may bring: every TLS record the connection receives once the request
  // goes out (status line, header and trailer lines, chunk framing, HTTP/2 frames of any kind, the
  // body as sent) and, apart, its decoded body. A longer one fails reading with "reply larger
  // than 64 MiB" (for the default) and is dropped whole, or fails the exchange when no head came.
  std::size_t reply_limit = kReplyLimit;
  // The time limits of a new connection: the name lookup, TCP connect and proxy tunnel together,
  // then the service's TLS handshake. Once the handshake is done nothing is timed.
  std::chrono::milliseconds connect_limit = kConnectLimit;
  std::chrono::milliseconds handshake_limit = kHandshakeLimit;
};

struct HttpReply {
  long status = 0;
  Blocks body;                            // decompressed; all of it unless read_error is set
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
// failure (the connection, with any proxy tunnel, is limited to `connect_limit`, the service's
// TLS handshake to `handshake_limit`; nothing after it),
// and on a redirect that leaves https. The tenth redirect fails with
// "stopped after 10 redirects" and hands back that reply with its body closed: empty, with a
// read_error unless it had no body.
HttpExchange Post(const HttpRequest& request, const environment::Environment& env);

}  // namespace client
