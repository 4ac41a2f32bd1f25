# Third-party libraries, all from Debian packages (or, for the Windows build, from the cross prefix
# that scripts/windows/build-deps.sh makes from Debian's sources). Each becomes a tervio_dep::
# target that exactly one module links PRIVATE.
#
# Start-up speed shapes these choices: the libraries that Debian ships as archives are linked
# statically (no dynamic-loader work at start), fmt is used header-only, and on Linux libcurl is
# not linked at all but opened on the first request (client/http_loader), so paths that make no
# request never load it or OpenSSL.
option(TERVIO_STATIC_DEPS "Link yaml-cpp, re2 and inih from their static archives" ON)
if(WIN32)
  set(_tervio_curl_dlopen_default OFF)
else()
  set(_tervio_curl_dlopen_default ON)
endif()
option(TERVIO_CURL_DLOPEN "Open libcurl on the first request instead of linking it" ${_tervio_curl_dlopen_default})

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# tervio_find_dep(<target> <header> <library names...>): an imported target for one library,
# from its static archive when TERVIO_STATIC_DEPS is on.
function(tervio_find_dep target header)
  find_path(${target}_INCLUDE_DIR ${header} REQUIRED)
  set(names ${ARGN})
  if(TERVIO_STATIC_DEPS)
    list(TRANSFORM names PREPEND "lib")
    list(TRANSFORM names APPEND ".a")
  endif()
  find_library(${target}_LIBRARY NAMES ${names} REQUIRED)
  add_library(tervio_dep_${target} INTERFACE)
  add_library(tervio_dep::${target} ALIAS tervio_dep_${target})
  target_include_directories(tervio_dep_${target} SYSTEM INTERFACE ${${target}_INCLUDE_DIR})
  target_link_libraries(tervio_dep_${target} INTERFACE ${${target}_LIBRARY})
endfunction()

tervio_find_dep(yaml yaml-cpp/yaml.h yaml-cpp)
tervio_find_dep(re2 re2/re2.h re2)
target_link_libraries(tervio_dep_re2 INTERFACE Threads::Threads)
tervio_find_dep(inih ini.h inih)

add_library(tervio_dep_fmt INTERFACE)
add_library(tervio_dep::fmt ALIAS tervio_dep_fmt)
target_link_libraries(tervio_dep_fmt INTERFACE fmt::fmt-header-only)

add_library(tervio_dep_json INTERFACE)
add_library(tervio_dep::json ALIAS tervio_dep_json)
target_link_libraries(tervio_dep_json INTERFACE nlohmann_json::nlohmann_json)

# toml++ header-only: Debian's package config links its shared build, which would bring the shared
# libstdc++ back into every start.
find_path(TOML_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(tervio_dep_toml INTERFACE)
add_library(tervio_dep::toml ALIAS tervio_dep_toml)
target_include_directories(tervio_dep_toml SYSTEM INTERFACE ${TOML_INCLUDE_DIR})
target_compile_definitions(tervio_dep_toml INTERFACE TOML_HEADER_ONLY=1)

# libcurl: headers only when it is opened at run time; otherwise the library itself.
add_library(tervio_dep_curl INTERFACE)
add_library(tervio_dep::curl ALIAS tervio_dep_curl)
find_path(CURL_HEADER_DIR curl/curl.h REQUIRED)
target_include_directories(tervio_dep_curl SYSTEM INTERFACE ${CURL_HEADER_DIR})
if(TERVIO_CURL_DLOPEN)
  # The library opened: the system's libcurl.so.4, or a private build of the same version that
  # loads far fewer libraries (scripts/build-curl.sh). The private one lies in lib/tervio-cli of
  # the build tree and of the installation, where the programs' run path leads the dynamic loader.
  set(TERVIO_CURL_MODULE "" CACHE FILEPATH
      "Private libcurl (from scripts/build-curl.sh) to open instead of the system's libcurl.so.4")
  if(TERVIO_CURL_MODULE)
    get_filename_component(TERVIO_CURL_LIBRARY ${TERVIO_CURL_MODULE} NAME)
    set(TERVIO_CURL_MODULE_DIR ${CMAKE_BINARY_DIR}/lib/tervio-cli)
    configure_file(${TERVIO_CURL_MODULE} ${TERVIO_CURL_MODULE_DIR}/${TERVIO_CURL_LIBRARY} COPYONLY)
    # The test programs, which live elsewhere in the build tree, find it by this run path.
    set(CMAKE_BUILD_RPATH ${TERVIO_CURL_MODULE_DIR})
    # The sanitizer runtime intercepts dlopen and opens the library itself, and a DT_RUNPATH serves
    # only the object that opens; the older DT_RPATH of a program serves every object it loads.
    if(TERVIO_SANITIZE)
      add_link_options(-Wl,--disable-new-dtags)
    endif()
  else()
    set(TERVIO_CURL_LIBRARY libcurl.so.4)
  endif()
  target_compile_definitions(tervio_dep_curl INTERFACE TERVIO_CURL_DLOPEN=1
                             TERVIO_CURL_LIBRARY="${TERVIO_CURL_LIBRARY}")
  target_link_libraries(tervio_dep_curl INTERFACE ${CMAKE_DL_LIBS})
elseif(WIN32)
  # The cross prefix holds static curl, nghttp2, OpenSSL and zlib.
  find_library(CURL_LIBRARY NAMES libcurl.a curl REQUIRED)
  find_library(NGHTTP2_LIBRARY NAMES libnghttp2.a nghttp2 REQUIRED)
  find_library(SSL_LIBRARY NAMES libssl.a ssl REQUIRED)
  find_library(CRYPTO_LIBRARY NAMES libcrypto.a crypto REQUIRED)
  find_library(Z_LIBRARY NAMES libz.a libzlibstatic.a z zlib REQUIRED)
  target_compile_definitions(tervio_dep_curl INTERFACE CURL_STATICLIB)
  target_link_libraries(tervio_dep_curl INTERFACE ${CURL_LIBRARY} ${NGHTTP2_LIBRARY}
                        ${SSL_LIBRARY} ${CRYPTO_LIBRARY} ${Z_LIBRARY} ws2_32 crypt32 bcrypt
                        iphlpapi secur32 advapi32 user32)
else()
  find_library(CURL_LIBRARY NAMES curl REQUIRED)
  target_link_libraries(tervio_dep_curl INTERFACE ${CURL_LIBRARY})
endif()
