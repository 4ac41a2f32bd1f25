// The libcurl functions the client calls, reached through one table. The dynamic Linux program
// opens libcurl on the first request, so runs that make no request never load it or OpenSSL
// (http_loader_dlopen.cc); the static Linux program and the Windows one fill the table with the
// linked functions (http_loader_linked.cc).
#pragma once

#include <curl/curl.h>

#include <cstddef>

#include "base/result.h"

// OpenSSL's SSL_CTX and SSL: every form's libcurl makes its TLS connections with OpenSSL.
struct ssl_ctx_st;
struct ssl_st;

namespace client {

// OpenSSL's message callback: told of every TLS record header read (content type 256, the five
// bytes of the header as `buf`) besides the protocol messages.
using TlsMessageCallback = void (*)(int write_p, int version, int content_type, const void* buf,
                                    std::size_t len, ssl_st* ssl, void* arg);

struct CurlApi {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  // OpenSSL's SSL_CTX_set_msg_callback, for the contexts libcurl hands to its TLS context
  // callback.
  void (*tls_set_message_callback)(ssl_ctx_st*, TlsMessageCallback);
};

// The table, with libcurl loaded and globally initialised on the first call. Fails, with the
// cause in plain words, when the library (or its OpenSSL) cannot be opened, lacks a function or
// does not start;
// the failure is remembered, so later calls fail the same way.
base::Result<const CurlApi*> Curl();

#ifdef TERVIO_CURL_DLOPEN
// The libcurl that Curl() opens, by file name, for the dynamic loader to find: the system's
// libcurl.so.4.
inline constexpr char kCurlLibrary[] = TERVIO_CURL_LIBRARY;
// The OpenSSL that libcurl.so.4 is linked with on Debian; loaded with it.
inline constexpr char kTlsLibrary[] = "libssl.so.3";

// Opens `library`, fills the table from it and starts libcurl. Fails as Curl() does, and then
// closes the library again.
base::Result<CurlApi> OpenCurl(const char* library);
#endif

}  // namespace client
