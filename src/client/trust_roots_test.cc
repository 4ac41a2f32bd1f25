#include "client/trust_roots.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace client {
namespace {

using testing_support::TempDir;

constexpr char kHashName[] = "5ad8a5d6.0";

struct TrustCase {
  std::string name;
  std::vector<std::string> files;  // what exists under the stand-in root
  std::string cert_file, cert_dir;
  TrustRoots want;
};

TEST(ChooseTrustRootsTest, Table) {
  const std::string debian_dir = std::string("etc/ssl/certs/") + kHashName;
  const std::string fedora_dir = std::string("etc/pki/tls/certs/") + kHashName;
  const std::vector<TrustCase> cases = {
      {"NothingAnywhere", {}, "", "", {"", ""}},
      {"DebianPrefersTheHashedDirectory",
       {"etc/ssl/certs/ca-certificates.crt", debian_dir},
       "",
       "",
       {"", "/etc/ssl/certs"}},
      {"DirectoryWithoutHashLinksIsNotOne",
       {"etc/ssl/certs/ca-certificates.crt", "etc/ssl/certs/README", "etc/ssl/certs/5ad8a5d6.r0"},
       "",
       "",
       {"/etc/ssl/certs/ca-certificates.crt", ""}},
      {"FedoraBundle",
       {"etc/pki/tls/certs/ca-bundle.crt", "etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "",
       "",
       {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
      {"FedoraExtractedBundleAlone",
       {"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "",
       "",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""}},
      {"FedoraHashedDirectory",
       {"etc/pki/tls/certs/ca-bundle.crt", fedora_dir},
       "",
       "",
       {"", "/etc/pki/tls/certs"}},
      {"OpenSuseBundle",
       {"etc/ssl/ca-bundle.pem", "etc/ssl/cert.pem"},
       "",
       "",
       {"/etc/ssl/ca-bundle.pem", ""}},
      {"CertPemLast", {"etc/ssl/cert.pem"}, "", "", {"/etc/ssl/cert.pem", ""}},
      {"ADirectoryNamedLikeABundleIsNone",
       {"etc/ssl/certs/ca-certificates.crt/x", "etc/ssl/cert.pem"},
       "",
       "",
       {"/etc/ssl/cert.pem", ""}},
      {"CertFileAddsToTheSystemDirectory",
       {"etc/ssl/certs/ca-certificates.crt", debian_dir},
       "/tmp/ca.pem",
       "",
       {"/tmp/ca.pem", "/etc/ssl/certs"}},
      {"CertFileAloneWithoutSystemDirectory",
       {"etc/ssl/cert.pem"},
       "/tmp/ca.pem",
       "",
       {"/tmp/ca.pem", ""}},
      {"CertDirIsTheWholeTrust",
       {"etc/ssl/certs/ca-certificates.crt", debian_dir},
       "",
       "/tmp/roots",
       {"", "/tmp/roots"}},
      {"BothVariables", {debian_dir}, "/tmp/ca.pem", "/tmp/roots", {"/tmp/ca.pem", "/tmp/roots"}},
      // The variables are taken as they stand, whether or not their paths exist.
      {"VariablesNotChecked", {}, "/nowhere/ca.pem", "", {"/nowhere/ca.pem", ""}},
  };
  // A variable set but empty counts as unset.
  const TempDir debian;
  debian.Write(debian_dir, "x");
  EXPECT_EQ(
      ChooseTrustRoots(environment::MapEnvironment({{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}}),
                       debian.path()),
      (TrustRoots{"", "/etc/ssl/certs"}));
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir root;
    for (const std::string& file : c.files) root.Write(file, "x");
    std::map<std::string, std::string> variables = {{"ssl_cert_file", "/elsewhere.pem"}};
    if (!c.cert_file.empty()) variables["SSL_CERT_FILE"] = c.cert_file;
    if (!c.cert_dir.empty()) variables["SSL_CERT_DIR"] = c.cert_dir;
    EXPECT_EQ(ChooseTrustRoots(environment::MapEnvironment(variables), root.path()), c.want);
  }
}

}  // namespace
}  // namespace client
