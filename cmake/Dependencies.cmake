# Third-party libraries, all from Debian packages, or from the prefixes that scripts/static and
# scripts/windows build from Debian's sources (libcurl for the static forms, every compiled
# library for Windows). Each becomes a tervio_dep:: target that each user links PRIVATE (json:
# settings, client and the tests' support), but fmt: base's headers use it, so it reaches every
# module through base.
#
# libcurl is reached one way per form of the program:
# - the dynamic Linux form (the .deb, sanitizer, fuzz and development builds) opens the system's
#   libcurl.so.4 on the first request (client/http_loader), so paths that make no request never
#   load it or OpenSSL;
# - the static Linux form (TERVIO_STATIC) links every library from its static archive, libcurl
#   from the prefix of scripts/static/build-deps.sh, into a program that needs only a kernel;
# - the Windows form links the static libcurl of its cross prefix.
# Start-up speed shapes the rest: the libraries that Debian ships as archives are linked
# statically in every form, and fmt is used header-only.
#
#   cmake -S . -B build-static -G Ninja -DTERVIO_STATIC=ON \
#         -DTERVIO_STATIC_PREFIX="$(scripts/static/build-deps.sh x86_64)"
option(TERVIO_STATIC "Link one fully static Linux program (libcurl from TERVIO_STATIC_PREFIX)" OFF)
set(TERVIO_STATIC_PREFIX "" CACHE PATH
    "Prefix printed by scripts/static/build-deps.sh: the static libcurl (and, for arm64, yaml-cpp)")
if(TERVIO_STATIC)
  if(WIN32 OR TERVIO_SANITIZE OR TERVIO_FUZZ)
    message(FATAL_ERROR "TERVIO_STATIC is for the Linux program, without sanitizers or fuzzing")
  endif()
  if(NOT EXISTS "${TERVIO_STATIC_PREFIX}/lib/libcurl.a")
    message(FATAL_ERROR "TERVIO_STATIC_PREFIX has no lib/libcurl.a: pass "
                        "-DTERVIO_STATIC_PREFIX=\"$(scripts/static/build-deps.sh x86_64|arm64)\"")
  endif()
  # Searched before the system, for what the prefix holds.
  list(PREPEND CMAKE_PREFIX_PATH ${TERVIO_STATIC_PREFIX})
  # Every program of the tree, tests too: under qemu they then need no arm64 loader either.
  add_link_options(-static)
  # A section per function and per object, so the program's link can lay them out in the order
  # of src/link-order.txt (tervio_static_layout).
  add_compile_options(-ffunction-sections -fdata-sections)
  # gcc finds lld as the `ld` of a folder of its own (-B), which works for the cross compiler too:
  # -fuse-ld=lld would make that one look for a linker under its target's prefix.
  find_program(TERVIO_LLD NAMES ld.lld REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lld)
  file(CREATE_LINK ${TERVIO_LLD} ${CMAKE_BINARY_DIR}/lld/ld SYMBOLIC)
endif()

# tervio_static_layout(<target>): in the static form, links the target with lld, which lays out
# the functions src/link-order.txt names first and in its order (bench/link_order.py writes it
# from the program's common paths). A start then touches a few neighbouring pages of code instead
# of one in every other 64 KiB of it, each a page fault. Names the list lacks (new code, another
# architecture's variants) follow in the usual order, so a stale list costs speed, never
# correctness.
function(tervio_static_layout target)
  if(TERVIO_STATIC)
    set(_order ${PROJECT_SOURCE_DIR}/src/link-order.txt)
    target_link_options(${target} PRIVATE -B${CMAKE_BINARY_DIR}/lld/
                        -Wl,--symbol-ordering-file=${_order} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_order})
  endif()
endfunction()
# Set either way: a build directory made before this choice may hold an option of that name.
if(WIN32 OR TERVIO_STATIC)
  set(TERVIO_CURL_DLOPEN OFF)
else()
  set(TERVIO_CURL_DLOPEN ON)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# tervio_find_dep(<target> <header> <library names...>): an imported target for one library,
# from its static archive.
function(tervio_find_dep target header)
  find_path(${target}_INCLUDE_DIR ${header} REQUIRED)
  set(names ${ARGN})
  list(TRANSFORM names PREPEND "lib")
  list(TRANSFORM names APPEND ".a")
  find_library(${target}_LIBRARY NAMES ${names} REQUIRED)
  add_library(tervio_dep_${target} INTERFACE)
  add_library(tervio_dep::${target} ALIAS tervio_dep_${target})
  target_include_directories(tervio_dep_${target} SYSTEM INTERFACE ${${target}_INCLUDE_DIR})
  target_link_libraries(tervio_dep_${target} INTERFACE ${${target}_LIBRARY})
endfunction()

tervio_find_dep(yaml yaml-cpp/yaml.h yaml-cpp)
# yaml-cpp's units start libstdc++'s standard streams and build tables of names in static
# initialisers: linked as they are, every start of the program would pay for them (a third of what
# `--version` executes), though only reading a YAML file uses them. The copy of the archive linked
# instead has those initialisers in a section of their own, which the YAML reader runs once before
# its first parse (settings/readers/yaml_library.cc).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_tervio_yaml_copy ${CMAKE_BINARY_DIR}/deps/libyaml-cpp-deferred-init.a)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deps)
  # Written beside it and moved in only when it differs: the copy is the same bytes at every
  # configure, and a fresh timestamp would relink every program of the tree each time.
  execute_process(
    COMMAND ${CMAKE_OBJCOPY} --rename-section .init_array=tervio_deferred_init ${yaml_LIBRARY}
            ${_tervio_yaml_copy}.new
    RESULT_VARIABLE _tervio_objcopy_status)
  if(NOT _tervio_objcopy_status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_OBJCOPY} could not copy ${yaml_LIBRARY}")
  endif()
  file(COPY_FILE ${_tervio_yaml_copy}.new ${_tervio_yaml_copy} ONLY_IF_DIFFERENT)
  file(REMOVE ${_tervio_yaml_copy}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${yaml_LIBRARY})
  set_property(TARGET tervio_dep_yaml PROPERTY INTERFACE_LINK_LIBRARIES ${_tervio_yaml_copy})
  target_compile_definitions(tervio_dep_yaml INTERFACE TERVIO_YAML_DEFERRED_INIT=1)
endif()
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
if(TERVIO_STATIC)
  find_path(CURL_HEADER_DIR curl/curl.h PATHS ${TERVIO_STATIC_PREFIX}/include NO_DEFAULT_PATH
            REQUIRED)
else()
  find_path(CURL_HEADER_DIR curl/curl.h REQUIRED)
endif()
target_include_directories(tervio_dep_curl SYSTEM INTERFACE ${CURL_HEADER_DIR})
if(TERVIO_CURL_DLOPEN)
  target_compile_definitions(tervio_dep_curl INTERFACE TERVIO_CURL_DLOPEN=1
                             TERVIO_CURL_LIBRARY="libcurl.so.4")
  target_link_libraries(tervio_dep_curl INTERFACE ${CMAKE_DL_LIBS})
elseif(TERVIO_STATIC)
  # libcurl of the prefix; the libraries under it from Debian's static archives. The bundled
  # OpenSSL is told to read no configuration file (client/http_loader).
  find_library(CURL_LIBRARY NAMES libcurl.a PATHS ${TERVIO_STATIC_PREFIX}/lib NO_DEFAULT_PATH
               REQUIRED)
  find_path(OPENSSL_HEADER_DIR openssl/crypto.h REQUIRED)
  set(_tervio_curl_libraries ${CURL_LIBRARY})
  foreach(_name nghttp2 ssl crypto cares z)
    string(TOUPPER ${_name} _var)
    find_library(${_var}_LIBRARY NAMES lib${_name}.a REQUIRED)
    list(APPEND _tervio_curl_libraries ${${_var}_LIBRARY})
  endforeach()
  target_include_directories(tervio_dep_curl SYSTEM INTERFACE ${OPENSSL_HEADER_DIR})
  target_compile_definitions(tervio_dep_curl INTERFACE CURL_STATICLIB TERVIO_STATIC_OPENSSL=1)
  target_link_libraries(tervio_dep_curl INTERFACE ${_tervio_curl_libraries} Threads::Threads
                        ${CMAKE_DL_LIBS})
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
endif()
