#include "client/tls_bytes.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <vector>

namespace client {
namespace {

#ifdef _WIN32
constexpr int kShutReading = SD_RECEIVE;
#else
constexpr int kShutReading = SHUT_RD;
#endif

constexpr int kTlsRecordHeader = 256;  // OpenSSL's content type for a record's header
constexpr std::size_t kTlsRecordHeaderSize = 5;

// One thread only: the exchanges run one at a time.
std::uint64_t tls_bytes_read = 0;
void (*record_watcher)() = nullptr;

// Counts a record as its header is read, by the length the header announces.
void OnTlsMessage(int write_p, int, int content_type, const void* buf, std::size_t len, ssl_st*,
                  void*) {
  if (write_p != 0 || content_type != kTlsRecordHeader || len != kTlsRecordHeaderSize) return;
  const auto* header = static_cast<const unsigned char*>(buf);
  tls_bytes_read += kTlsRecordHeaderSize + (std::size_t{header[3]} << 8 | header[4]);
  if (record_watcher != nullptr) record_watcher();
}

// Those of the pool and the one being made. Never destroyed: the pool closes its sockets when it
// is cleaned up at exit, which may come after the destructors of this unit's statics.
std::vector<curl_socket_t>& OpenSockets() {
  static auto* const sockets = new std::vector<curl_socket_t>();
  return *sockets;
}

}  // namespace

std::uint64_t TlsBytesRead() { return tls_bytes_read; }

void CountTlsRecords(const CurlApi& api, ssl_ctx_st* context) {
  api.tls_set_message_callback(context, &OnTlsMessage);
}

void SetTlsRecordWatcher(void (*watcher)()) { record_watcher = watcher; }

int OnSocketMade(void*, curl_socket_t socket, curlsocktype) {
  OpenSockets().push_back(socket);
  return CURL_SOCKOPT_OK;
}

int OnSocketClose(void*, curl_socket_t socket) {
  std::erase(OpenSockets(), socket);
#ifdef _WIN32
  return closesocket(socket);
#else
  return close(socket);
#endif
}

void StopReadingConnections() {
  for (const curl_socket_t socket : OpenSockets()) shutdown(socket, kShutReading);
}

}  // namespace client
