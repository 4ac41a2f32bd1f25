// What arrives on libcurl's connections, counted as OpenSSL reads each TLS record, and the sockets
// of those connections, whose reading sides are shut to end a reply past its limit. The exchange
// (client/http.h) is the only user.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "client/http_loader.h"

namespace client {

// The bytes of every TLS record read so far on the connections counted, headers and all, whatever
// they carry: HTTP/1.1, or HTTP/2 frames of any kind, padding, alerts.
std::uint64_t TlsBytesRead();

// Counts the records that arrive on the connections made with `context` (OpenSSL's SSL_CTX, as
// libcurl's TLS context callback hands it over), for as long as they live.
void CountTlsRecords(const CurlApi& api, ssl_ctx_st* context);

// Called after each record is counted; nullptr for nothing.
void SetTlsRecordWatcher(void (*watcher)());

// libcurl's socket callbacks (CURLOPT_SOCKOPTFUNCTION, CURLOPT_CLOSESOCKETFUNCTION), which keep
// the list of its connections' open sockets.
int OnSocketMade(void* user, curl_socket_t socket, curlsocktype purpose);
int OnSocketClose(void* user, curl_socket_t socket);

// Shuts the reading side of every open socket of libcurl's connections: their next read ends.
void StopReadingConnections();

}  // namespace client
