#include "client/trust_roots.h"

#include <array>
#include <system_error>

namespace client {
namespace {

constexpr std::array<const char*, 5> kBundleFiles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr std::array<const char*, 2> kHashedDirs = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

std::filesystem::path Under(const std::filesystem::path& root, const char* path) {
  return root / std::filesystem::path(path).relative_path();
}

// A directory of hash-named links (as c_rehash makes) lets OpenSSL load only the roots that a
// chain needs instead of parsing the whole bundle file.
bool HasHashLinks(const std::filesystem::path& dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 10 && name.ends_with(".0") &&
        name.find_first_not_of("0123456789abcdef") == 8) {
      return true;
    }
  }
  return false;
}

std::string SystemDir(const std::filesystem::path& root) {
  for (const char* dir : kHashedDirs) {
    if (HasHashLinks(Under(root, dir))) return dir;
  }
  return "";
}

std::string SystemFile(const std::filesystem::path& root) {
  for (const char* file : kBundleFiles) {
    std::error_code error;
    if (std::filesystem::is_regular_file(Under(root, file), error)) return file;
  }
  return "";
}

}  // namespace

TrustRoots ChooseTrustRoots(const environment::Environment& env,
                            const std::filesystem::path& root) {
  const std::string cert_file = env.Get("SSL_CERT_FILE").value_or("");
  const std::string cert_dir = env.Get("SSL_CERT_DIR").value_or("");
  if (!cert_dir.empty()) return {.file = cert_file, .dir = cert_dir};
  if (!cert_file.empty()) return {.file = cert_file, .dir = SystemDir(root)};
  if (std::string dir = SystemDir(root); !dir.empty()) return {.file = "", .dir = dir};
  return {.file = SystemFile(root), .dir = ""};
}

}  // namespace client
