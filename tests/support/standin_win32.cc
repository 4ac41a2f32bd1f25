// Under wine the stand-in cannot be started from here: tests/windows/standin-host.py, started
// on the host before the tests, starts one for each connection it accepts and makes that
// connection the stand-in's standard input and output.
#include <winsock2.h>
#include <ws2tcpip.h>
// After windows.h (through winsock2.h), which it needs.
#include <gtest/gtest.h>
#include <wincrypt.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "build_paths.h"
#include "standin_process.h"

namespace testing_support {
namespace {

// Lets unique_ptr close the store on each way out of TrustSharedCa(). HCERTSTORE is a void
// pointer, hence unique_ptr<void, StoreCloser> there.
struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct CertificateFreer {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};

// A file that cannot be opened gives an empty string. Both callers notice it later: empty text is
// no JSON object, and it holds no certificate.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool SocketsReady() {
  // Winsock has to be started before the first socket call. The static runs WSAStartup once per
  // process and keeps the outcome, so a failed start is reported again to later callers, not
  // retried.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

class HostedStandIn : public StandInProcess {
 public:
  ~HostedStandIn() override {
    // Start() can fail before it has made a socket, and then there is nothing to stop.
    if (socket_ == INVALID_SOCKET) return;
    // The end of its standard input stops the stand-in; its output ends once it has.
    shutdown(socket_, SD_SEND);
    char buffer[4096];
    while (recv(socket_, buffer, sizeof buffer, 0) > 0) {
    }
    closesocket(socket_);
  }

  bool Start(const StandInOptions& options) {
    const std::filesystem::path host_file = HostPath(BuildPath("standin-host/host.json"));
    // Parsing without exceptions turns a missing or broken file into a value that is not an
    // object, so both cases reach the failure message below.
    const nlohmann::json host = nlohmann::json::parse(ReadFile(host_file), nullptr, false);
    if (!host.is_object() || !host.contains("port") || !host["port"].is_number_integer()) {
      ADD_FAILURE() << "no stand-in host is running: " << host_file
                    << " does not name its port (the CTest fixture starts it)";
      return false;
    }
    if (!SocketsReady()) {
      ADD_FAILURE() << "WSAStartup failed";
      return false;
    }
    // Not inherited: a program the test starts must not keep the stand-in's input open.
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket_ == INVALID_SOCKET) {
      ADD_FAILURE() << "socket: error " << WSAGetLastError();
      return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order. The host is reached over
    // loopback.
    address.sin_port = htons(static_cast<u_short>(host["port"].get<int>()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot reach the stand-in host: error " << WSAGetLastError();
      return false;
    }
    const std::string request =
        nlohmann::json{{"h2", options.h2}, {"own_ca", options.own_ca}}.dump() + "\n";
    if (send(socket_, request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
      ADD_FAILURE() << "cannot ask the stand-in host: error " << WSAGetLastError();
      return false;
    }
    return true;
  }

  // TCP keeps no line boundaries, so one recv() may bring part of a line or several. If "idle\nab"
  // arrives, "idle" is handed out and "ab" waits in pending_ for the next call, which looks there
  // before it receives more.
  bool ReadLine(std::string& line) override {
    line.clear();
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      char buffer[4096];
      const int n = recv(socket_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // At the end of the output, text without a line feed is still handed over along with
        // false, so failure messages can show it.
        line = std::move(pending_);
        pending_.clear();
        return false;
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  bool WriteLine(std::string_view line) override {
    std::string text(line);
    text += '\n';
    return send(socket_, text.data(), static_cast<int>(text.size()), 0) ==
           static_cast<int>(text.size());
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string pending_;  // received after the last line handed out
};

}  // namespace

std::unique_ptr<StandInProcess> StartStandIn(const StandInOptions& options) {
  auto process = std::make_unique<HostedStandIn>();
  if (!process->Start(options)) return nullptr;
  return process;
}

// wine shows the host's root directory as drive Z:.
std::filesystem::path HostPath(std::string_view path) {
  // "/tmp/a" becomes "Z:\tmp\a". The path is expected to be absolute, since "Z:" followed by a
  // relative one would mean the current directory of that drive.
  std::string windows = "Z:" + std::string(path);
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  // Going through u8string has the bytes read as UTF-8; a plain narrow string would be read in the
  // ANSI code page.
  return std::filesystem::path(std::u8string(windows.begin(), windows.end()));
}

bool TrustSharedCa(const std::filesystem::path& ca_file) {
  const std::string pem = ReadFile(ca_file);
  DWORD size = 0;
  const DWORD length = static_cast<DWORD>(pem.size());
  std::vector<BYTE> der;
  // The first call has no buffer and only reports the decoded size, and the second fills der.
  // CRYPT_STRING_BASE64HEADER requires the BEGIN and END lines. If either call fails, der stays or
  // becomes empty.
  if (CryptStringToBinaryA(pem.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                           nullptr)) {
    der.resize(size);
    if (!CryptStringToBinaryA(pem.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr)) {
      der.clear();
    }
  }
  // An empty der gives a null certificate, so failed decoding and bytes that are no certificate
  // end in the same message.
  const std::unique_ptr<const CERT_CONTEXT, CertificateFreer> certificate(
      der.empty() ? nullptr
                  : CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size())));
  if (!certificate) {
    ADD_FAILURE() << ca_file << " holds no certificate";
    return false;
  }
  // LocalMachine is the store for the whole system, so the CA stays trusted after this process
  // ends, and writing to it needs the rights for that.
  const std::unique_ptr<void, StoreCloser> store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  // An earlier stand-in may have added it already: that copy stays.
  if (!store || !CertAddCertificateContextToStore(store.get(), certificate.get(),
                                                  CERT_STORE_ADD_USE_EXISTING, nullptr)) {
    ADD_FAILURE() << "cannot add the stand-in's CA to the LocalMachine Root store: error "
                  << GetLastError();
    return false;
  }
  return true;
}

}  // namespace testing_support
