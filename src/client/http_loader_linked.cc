// The static Linux program and the Windows one: libcurl is linked in, and started on the first
// request.
#include <curl/curl.h>
#include <openssl/ssl.h>

#include "client/heap.h"
#include "client/http_loader.h"

#ifdef TERVIO_STATIC_OPENSSL
#include <openssl/crypto.h>
#endif

namespace client {
namespace {

base::Result<CurlApi> Load() {
  // The static program only: the Debian form's dynamic libraries already put it at some 13 MiB,
  // and a huge page would add a megabyte it does not use to that.
  PrepareHeapForExchanges();
  const CurlApi api{
      .easy_init = &curl_easy_init,
      .easy_cleanup = &curl_easy_cleanup,
      .easy_reset = &curl_easy_reset,
      .easy_setopt = &curl_easy_setopt,
      .easy_perform = &curl_easy_perform,
      .easy_getinfo = &curl_easy_getinfo,
      .easy_strerror = &curl_easy_strerror,
      .slist_append = &curl_slist_append,
      .slist_free_all = &curl_slist_free_all,
      .tls_set_message_callback = &SSL_CTX_set_msg_callback,
  };
#ifdef TERVIO_STATIC_OPENSSL
  // The OpenSSL linked into the static program would read a configuration file named by
  // OPENSSL_CONF or compiled in for the build machine's layout, a path that on another system
  // may be anyone's to create; that file can load modules and change what TLS accepts. Its
  // configuration is settled here, before libcurl starts it, as none.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    return base::Errorf("cannot start OpenSSL");
  }
#endif
  if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return base::Errorf("cannot start libcurl: {}", curl_easy_strerror(code));
  }
  return api;
}

}  // namespace

base::Result<const CurlApi*> Curl() {
  static const base::Result<CurlApi> loaded = Load();
  if (!loaded.ok()) return loaded.error();
  return &loaded.value();
}

}  // namespace client
