// Which certificate authorities a request trusts on a Unix system. The static program carries no
// built-in roots, and a system keeps its own in different places: Debian, Ubuntu and Alpine in
// /etc/ssl/certs, Fedora and RHEL under /etc/pki, openSUSE in /etc/ssl/ca-bundle.pem.
#pragma once

#include <filesystem>
#include <string>

#include "environment/environment.h"

namespace client {

// A bundle file and a directory of hash-named certificate links; an empty one is not used.
struct TrustRoots {
  std::string file;
  std::string dir;

  bool operator==(const TrustRoots&) const = default;
};

// The roots for the variables SSL_CERT_FILE and SSL_CERT_DIR of `env` (empty ones count as
// unset), with the system's paths looked up under `root` (a test passes a directory standing in for
// "/"; the paths chosen are named as the system names them).
//
// - Either variable set: what it names. SSL_CERT_DIR alone is the whole trust; SSL_CERT_FILE
//   alone adds to the system's directory, as with OpenSSL's own defaults.
// - Neither: the first hashed directory of /etc/ssl/certs and /etc/pki/tls/certs, read one root
//   at a time as chains need them, which is much faster than parsing a bundle; without one, the
//   first bundle file that exists.
TrustRoots ChooseTrustRoots(const environment::Environment& env,
                            const std::filesystem::path& root = "/");

}  // namespace client
