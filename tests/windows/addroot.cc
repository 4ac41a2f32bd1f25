// addroot: makes a test CA trusted by the Windows build's programs, by importing its certificate
// into the LocalMachine Root store (of the wine prefix the tool runs in).
//
//   addroot CERTIFICATE     (DER, or PEM with its BEGIN/END lines)
//
// Exit status 0 when the certificate is in the store afterwards; 1 with a message on standard
// error otherwise; 2 on wrong usage.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// These two rely on windows.h coming first.
#include <shellapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** p) const { LocalFree(p); }
};
struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CertificateFreer {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadWholeFile(const wchar_t* path, std::vector<BYTE>& bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path, L"rb"));
  if (!file) return false;
  BYTE buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return std::ferror(file.get()) == 0;
}

// The DER bytes of the certificate: the file itself, or the first PEM block in it.
bool CertificateDer(const std::vector<BYTE>& file, std::vector<BYTE>& der) {
  const char* text = reinterpret_cast<const char*>(file.data());
  const std::string_view view(text, file.size());
  if (view.find("-----BEGIN") == std::string_view::npos) {
    der = file;
    return !der.empty();
  }
  DWORD size = 0;
  const DWORD length = static_cast<DWORD>(file.size());
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr)) {
    return false;
  }
  der.resize(size);
  return CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr) != 0;
}

}  // namespace

int main() {
  // Messages end in "\n" alone, as every tool of this build writes them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int argc = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv || argc != 2) {
    std::fputs("usage: addroot CERTIFICATE\n", stderr);
    return 2;
  }
  const wchar_t* path = argv.get()[1];

  std::vector<BYTE> file;
  if (!ReadWholeFile(path, file)) {
    std::fprintf(stderr, "addroot: cannot read %ls\n", path);
    return 1;
  }
  std::vector<BYTE> der;
  std::unique_ptr<const CERT_CONTEXT, CertificateFreer> certificate;
  if (CertificateDer(file, der)) {
    certificate.reset(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size())));
  }
  if (!certificate) {
    std::fprintf(stderr, "addroot: %ls holds no certificate\n", path);
    return 1;
  }

  std::unique_ptr<void, StoreCloser> store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  if (!store) {
    std::fprintf(stderr, "addroot: cannot open the LocalMachine Root store (error %lu)\n",
                 GetLastError());
    return 1;
  }
  if (!CertAddCertificateContextToStore(store.get(), certificate.get(),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    std::fprintf(stderr, "addroot: %ls was not added (error %lu)\n", path, GetLastError());
    return 1;
  }
  return 0;
}
