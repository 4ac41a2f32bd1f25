// The libcurl functions the client calls, reached through one table. The dynamic Linux program
// opens libcurl on the first request, so runs that make no request never load it or OpenSSL
// (http_loader_dlopen.cc); the static Linux program and the Windows one fill the table with the
// linked functions (http_loader_linked.cc).
#pragma once

#include <curl/curl.h>

#include "base/result.h"

namespace client {

struct CurlApi {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The table, with libcurl loaded and globally initialised on the first call. Fails, with the
// cause in plain words, when the library cannot be opened, lacks a function or does not start;
// the failure is remembered, so later calls fail the same way.
base::Result<const CurlApi*> Curl();

#ifdef TERVIO_CURL_DLOPEN
// The libcurl that Curl() opens, by file name, for the dynamic loader to find: the system's
// libcurl.so.4.
inline constexpr char kCurlLibrary[] = TERVIO_CURL_LIBRARY;

// Opens `library`, fills the table from it and starts libcurl. Fails as Curl() does, and then
// closes the library again.
base::Result<CurlApi> OpenCurl(const char* library);
#endif

}  // namespace client
