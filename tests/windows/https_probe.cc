// https_probe: checks the Windows build's HTTPS stack (static libcurl with OpenSSL, nghttp2 and
// zlib) the way the program uses it: certificate and host-name checks on, trust from the Windows
// certificate store.
//
//   https_probe --features   prints the curl features it relies on: "ssl http2 libz" when present
//   https_probe URL          GETs URL; prints the body on standard output
//
// Exit status: 0 on success, the curl error code (with its message on standard error) when the
// transfer fails, 2 on wrong usage, 3 when a feature is missing.
#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

size_t WriteBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

int PrintFeatures() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string found;
  const struct {
    int bit;
    const char* name;
  } kFeatures[] = {
      {CURL_VERSION_SSL, "ssl"}, {CURL_VERSION_HTTP2, "http2"}, {CURL_VERSION_LIBZ, "libz"}};
  for (const auto& feature : kFeatures) {
    if ((info->features & feature.bit) == 0) continue;
    if (!found.empty()) found += ' ';
    found += feature.name;
  }
  std::printf("%s\n", found.c_str());
  return found == "ssl http2 libz" ? 0 : 3;
}

int Get(const char* url) {
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return CURLE_FAILED_INIT;
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) {
    std::fprintf(stderr, "https_probe: curl error %d: %s\n", static_cast<int>(code),
                 error[0] != '\0' ? error : curl_easy_strerror(code));
    return static_cast<int>(code);
  }
  std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The body goes out byte for byte, and messages end in "\n" alone: no "\r" added.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc != 2) {
    std::fputs("usage: https_probe --features | URL\n", stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int status = std::strcmp(argv[1], "--features") == 0 ? PrintFeatures() : Get(argv[1]);
  curl_global_cleanup();
  return status;
}
