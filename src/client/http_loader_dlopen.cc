// The dynamic Linux program: the system's libcurl is opened on the first request, so runs that
// make none never load it or OpenSSL.
#include <dlfcn.h>

#include <string>

#include "client/http_loader.h"

namespace client {
namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function*& slot, std::string& missing) {
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  slot = reinterpret_cast<Function*>(dlsym(library, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

}  // namespace

base::Result<CurlApi> OpenCurl(const char* library_name) {
  // Never closed once started: the pool and OpenSSL's exit handlers live in the library until the
  // process ends.
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return base::Errorf("cannot load {}: {}", library_name,
                        reason != nullptr ? reason : "unknown reason");
  }
  CurlApi api{};
  CURLcode (*global_init)(long) = nullptr;
  std::string missing;
  Resolve(library, "curl_global_init", global_init, missing);
  Resolve(library, "curl_easy_init", api.easy_init, missing);
  Resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing);
  Resolve(library, "curl_easy_reset", api.easy_reset, missing);
  Resolve(library, "curl_easy_setopt", api.easy_setopt, missing);
  Resolve(library, "curl_easy_perform", api.easy_perform, missing);
  Resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  Resolve(library, "curl_easy_strerror", api.easy_strerror, missing);
  Resolve(library, "curl_slist_append", api.slist_append, missing);
  Resolve(library, "curl_slist_free_all", api.slist_free_all, missing);
  if (!missing.empty()) {
    dlclose(library);
    return base::Errorf("{} has no function {}", library_name, missing);
  }
  // Already loaded as libcurl's own dependency: found, not loaded a second time.
  void* tls = dlopen(kTlsLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (tls == nullptr ||
      !Resolve(tls, "SSL_CTX_set_msg_callback", api.tls_set_message_callback, missing)) {
    if (tls != nullptr) dlclose(tls);
    dlclose(library);
    return base::Errorf("{} does not use {}", library_name, kTlsLibrary);
  }
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    base::Error error = base::Errorf("cannot start {}: {}", library_name, api.easy_strerror(code));
    dlclose(library);
    return error;
  }
  return api;
}

base::Result<const CurlApi*> Curl() {
  static const base::Result<CurlApi> loaded = OpenCurl(kCurlLibrary);
  if (!loaded.ok()) return loaded.error();
  return &loaded.value();
}

}  // namespace client
