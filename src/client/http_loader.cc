#include "client/http_loader.h"

#include <optional>
#include <string>

#ifdef TERVIO_CURL_DLOPEN
#include <dlfcn.h>
#endif
#ifdef TERVIO_STATIC_OPENSSL
#include <openssl/crypto.h>
#endif

namespace client {
namespace {

#ifdef TERVIO_CURL_DLOPEN

template <typename Function>
bool Resolve(void* library, const char* name, Function*& slot, std::string& missing) {
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  slot = reinterpret_cast<Function*>(dlsym(library, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

base::Result<CurlApi> Load() { return OpenCurl(kCurlLibrary); }

#else

base::Result<CurlApi> Load() {
  const CurlApi api{
      .easy_init = &curl_easy_init,
      .easy_cleanup = &curl_easy_cleanup,
      .easy_setopt = &curl_easy_setopt,
      .easy_perform = &curl_easy_perform,
      .easy_getinfo = &curl_easy_getinfo,
      .easy_strerror = &curl_easy_strerror,
      .share_init = &curl_share_init,
      .share_setopt = &curl_share_setopt,
      .share_cleanup = &curl_share_cleanup,
      .slist_append = &curl_slist_append,
      .slist_free_all = &curl_slist_free_all,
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

#endif

}  // namespace

#ifdef TERVIO_CURL_DLOPEN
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
  Resolve(library, "curl_easy_setopt", api.easy_setopt, missing);
  Resolve(library, "curl_easy_perform", api.easy_perform, missing);
  Resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  Resolve(library, "curl_easy_strerror", api.easy_strerror, missing);
  Resolve(library, "curl_share_init", api.share_init, missing);
  Resolve(library, "curl_share_setopt", api.share_setopt, missing);
  Resolve(library, "curl_share_cleanup", api.share_cleanup, missing);
  Resolve(library, "curl_slist_append", api.slist_append, missing);
  Resolve(library, "curl_slist_free_all", api.slist_free_all, missing);
  if (!missing.empty()) {
    dlclose(library);
    return base::Errorf("{} has no function {}", library_name, missing);
  }
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    base::Error error = base::Errorf("cannot start {}: {}", library_name, api.easy_strerror(code));
    dlclose(library);
    return error;
  }
  return api;
}
#endif

base::Result<const CurlApi*> Curl() {
  static const base::Result<CurlApi> loaded = Load();
  if (!loaded.ok()) return loaded.error();
  return &loaded.value();
}

}  // namespace client
