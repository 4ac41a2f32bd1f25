#!/usr/bin/env bash
# Cross-builds the static Windows x86-64 libraries that the Windows build links (zlib, fmt,
# yaml-cpp, re2, inih, nghttp2, OpenSSL, libcurl and GoogleTest) from Debian's source packages,
# into a prefix cached outside the checkout.
#
#   prefix=$(scripts/windows/build-deps.sh)   # builds, or reuses the cached prefix
#
# Progress goes to standard error; the prefix is the only line on standard output. Exit status 3
# means the Debian packages it needs could not be installed.
#
# The cache directory is named after the hash of this script, cmake/mingw-w64.cmake and libcurl's
# options (scripts/lib.sh), so a change to any of them builds a fresh prefix:
# ${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli/win-deps-<hash> (TERVIO_DEPS_CACHE replaces the part
# before win-deps-). A prefix is complete only once its
# stamp file is written, after every step; an interrupted run resumes at the first step that did
# not finish. Full logs stay in <cache>/logs; a failing step shows the tail of its log.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/scripts/lib.sh"
TOOLCHAIN=$TOP/cmake/mingw-w64.cmake
TRIPLE=x86_64-w64-mingw32

# What the cross build needs from Debian: the compilers, wine to run what they make, and the tools
# that fetch, unpack and regenerate the sources.
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-x86-64 wine wine64 cmake ninja-build make perl python3 unicode-data dpkg-dev
  xz-utils googletest nlohmann-json3-dev libtomlplusplus-dev debian-archive-keyring openssl)

exec 3>&1 1>&2  # progress to standard error; fd 3 keeps standard output for the prefix
if ! ensure_packages "${WIN_PACKAGES[@]}"; then
  echo "Windows dependencies: could not install ${WIN_PACKAGES[*]}"
  exit 3
fi
hash=$( (cat "${BASH_SOURCE[0]}" "$TOOLCHAIN" && echo "${CURL_OPTIONS[*]}") | sha256sum | cut -c1-16)
cached_prefix win-deps "$hash" && exit 0
WORK=$CACHE/work
LOGS=$CACHE/logs

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$WORK" "$LOGS"
started=$(date +%s)

# build_step NAME COMMAND...: runs one step unless an earlier run finished it, its output in
# NAME.log (scripts/lib.sh's logged, which shows the log's end when it fails).
build_step() {
  local name=$1
  shift
  local done_mark=$WORK/.done-$name t0
  [ -e "$done_mark" ] && return 0
  t0=$(date +%s)
  logged "$LOGS/$name.log" "$@"
  touch "$done_mark"
  echo "  $name: $(($(date +%s) - t0))s"
}

# --- Debian sources ---------------------------------------------------------------------------
# apt-get source runs against private apt states in the cache (scripts/lib.sh's apt_state).
APT_DIR=$CACHE/apt

# fetch_source STATE PACKAGE: unpacks the current Debian source of PACKAGE into $WORK/src/PACKAGE
# (Debian's patches applied), taking the newest version the archive still serves: a version named
# in the index can already be gone from the pool after an update.
fetch_source() {
  local state=$1 pkg=$2 dir=$WORK/src/$2 versions v
  versions=$(apt_in "$APT_DIR/$state" apt-cache showsrc "$pkg" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u | newest_first || true)
  [ -n "$versions" ] || { echo "$pkg: no source in the '$state' index" && return 1; }
  for v in $versions; do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt_in "$APT_DIR/$state" apt-get source -q "$pkg=$v"); then
      echo "$pkg $v" >>"$WORK/versions.txt"
      return 0
    fi
    echo "$pkg $v: not fetched, trying an older one"
  done
  return 1
}

newest_first() {  # sorts Debian version strings on stdin, newest first
  local sorted=() v i
  while read -r v; do
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[i - 1]}"; do
      sorted[i]=${sorted[i - 1]}
      i=$((i - 1))
    done
    sorted[i]=$v
  done
  printf '%s\n' "${sorted[@]}"
}

fetch_sources() {
  rm -f "$WORK/versions.txt"
  local pkg
  for pkg in zlib fmtlib yaml-cpp re2 nghttp2 openssl curl; do fetch_source machine "$pkg"; done
  # bookworm's libinih source is listed but its files are gone from the archive; trixie's (59)
  # builds the same way, with the same default options.
  if ! fetch_source machine libinih; then
    apt_state "$APT_DIR/trixie" trixie
    fetch_source trixie libinih
  fi
}

srcdir() {  # srcdir PACKAGE: the unpacked source tree of PACKAGE
  find "$WORK/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# --- builds -----------------------------------------------------------------------------------
# cmake_lib NAME SOURCE [ARGS...]: configures, builds and installs a CMake project into the prefix.
cmake_lib() {
  local name=$1 src=$2
  shift 2
  rm -rf "$WORK/build-$name"
  cmake -S "$src" -B "$WORK/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DTERVIO_WIN_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$WORK/build-$name" -j "$JOBS"
  cmake --install "$WORK/build-$name"
}

# zlib's Windows makefile is not in Debian's tarball: its library units are compiled directly.
build_zlib() {
  local src out=$WORK/build-zlib unit
  src=$(srcdir zlib)
  rm -rf "$out" && mkdir -p "$out"
  for unit in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    "$TRIPLE-gcc-posix" -O2 -c "$src/$unit.c" -o "$out/$unit.o"
  done
  rm -f "$PREFIX/lib/libz.a"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libz.a" "$out"/*.o
  install -m 644 "$src/zlib.h" "$src/zconf.h" "$PREFIX/include/"
}

build_fmt() { cmake_lib fmt "$(srcdir fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF; }

build_yaml_cpp() {
  cmake_lib yaml-cpp "$(srcdir yaml-cpp)" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=ON -DYAML_BUILD_SHARED_LIBS=OFF
}

build_re2() {
  local src
  src=$(srcdir re2)
  # The dfsg tarball lacks the generated Unicode tables; they are remade from unicode-data.
  make -C "$src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  cmake_lib re2 "$src" -DRE2_BUILD_TESTING=OFF
}

# inih has no CMake build: its two units are compiled as Debian builds them (default options).
build_inih() {
  local src out=$WORK/build-inih
  src=$(srcdir libinih)
  rm -rf "$out" && mkdir -p "$out"
  "$TRIPLE-gcc-posix" -O2 -c "$src/ini.c" -o "$out/ini.o"
  "$TRIPLE-g++-posix" -std=c++20 -O2 -I"$src" -c "$src/cpp/INIReader.cpp" -o "$out/INIReader.o"
  rm -f "$PREFIX/lib/libinih.a" "$PREFIX/lib/libINIReader.a"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libinih.a" "$out/ini.o"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libINIReader.a" "$out/INIReader.o"
  install -m 644 "$src/ini.h" "$src/cpp/INIReader.h" "$PREFIX/include/"
  mkdir -p "$PREFIX/lib/pkgconfig"
  local version
  version=$(awk '$1 == "libinih" { sub(/-[^-]*$/, "", $2); print $2 }' "$WORK/versions.txt")
  printf '%s\n' "prefix=$PREFIX" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    'Name: inih' 'Description: simple .INI file parser' "Version: $version" \
    'Libs: -L${libdir} -linih' 'Cflags: -I${includedir}' >"$PREFIX/lib/pkgconfig/inih.pc"
}

build_nghttp2() {
  # Without HAVE_CLOCK_GETTIME=OFF the library takes the POSIX clock path, which mingw lacks.
  cmake_lib nghttp2 "$(srcdir nghttp2)" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DHAVE_CLOCK_GETTIME=OFF
}

# The directories OpenSSL reads its configuration (and would load modules) from are compiled in.
# Left to follow the install prefix they would name a Linux path, which Windows reads as a folder
# at the root of the current drive that any user may create; they name folders under Program
# Files instead, writable by administrators only.
OPENSSL_DIRS=(OPENSSLDIR="C:/Program Files/Common Files/SSL"
  ENGINESDIR="C:/Program Files/Common Files/SSL/engines-3"
  MODULESDIR="C:/Program Files/Common Files/SSL/ossl-modules")

build_openssl() {
  local src
  src=$(srcdir openssl)
  cd "$src"
  make distclean >/dev/null 2>&1 || true
  ./Configure mingw64 no-shared no-tests no-module no-legacy no-engine --prefix="$PREFIX" \
    --libdir=lib CC="$TRIPLE-gcc-posix" CXX="$TRIPLE-g++-posix" AR="$TRIPLE-ar" \
    RANLIB="$TRIPLE-ranlib" RC="$TRIPLE-windres"
  make -j "$JOBS" "${OPENSSL_DIRS[@]}" build_libs
  make "${OPENSSL_DIRS[@]}" install_dev
  # Nothing of the build machine's paths stays in the library.
  if grep -q -F -- "$PREFIX" "$PREFIX/lib/libcrypto.a"; then
    echo "libcrypto.a still names $PREFIX"
    return 1
  fi
}

# libcurl's options (scripts/lib.sh); on Windows names are resolved by the system, and nghttp2's
# declarations must name its static library.
build_curl() {
  cmake_lib curl "$(srcdir curl)" "${CURL_OPTIONS[@]}" -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
    -DCURL_USE_SCHANNEL=OFF -DOPENSSL_ROOT_DIR="$PREFIX"
}

build_googletest() { cmake_lib googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }

# nlohmann-json and toml++ are header-only: their Debian headers are linked into the prefix (the
# host's /usr/include itself must never be on the cross include path), with package files that
# describe them there.
expose_header_libs() {
  ln -sfn /usr/include/nlohmann "$PREFIX/include/nlohmann"
  ln -sfn /usr/include/toml++ "$PREFIX/include/toml++"
  # nlohmann's own package files locate the headers relative to themselves.
  mkdir -p "$PREFIX/share/cmake/nlohmann_json"
  cp /usr/share/cmake/nlohmann_json/nlohmann_json*.cmake "$PREFIX/share/cmake/nlohmann_json/"
  # Debian's toml++ package file names its shared library; this one is the header-only form.
  local version dir=$PREFIX/lib/cmake/tomlplusplus
  version=$(dpkg-query -W -f='${Version}' libtomlplusplus-dev | sed -E 's/^[0-9]+://; s/[+~-].*//')
  mkdir -p "$dir"
  cat >"$dir/tomlplusplusConfig.cmake" <<'CONFIG'
# toml++, header-only, from the headers linked into this prefix.
if(NOT TARGET tomlplusplus::tomlplusplus)
  get_filename_component(_toml_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_toml_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "TOML_HEADER_ONLY=1")
  unset(_toml_prefix)
endif()
CONFIG
  cat >"$dir/tomlplusplusConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION_MAJOR AND NOT PACKAGE_FIND_VERSION_MAJOR STREQUAL "${version%%.*}")
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
elseif(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
CONFIG
}

echo "Windows dependencies: building into $PREFIX (logs in $LOGS)"
build_step sources-lists apt_state "$APT_DIR/machine"
build_step sources fetch_sources
build_step zlib build_zlib
build_step fmt build_fmt
build_step yaml-cpp build_yaml_cpp
build_step re2 build_re2
build_step inih build_inih
build_step nghttp2 build_nghttp2
build_step openssl build_openssl
build_step curl build_curl
build_step googletest build_googletest
build_step header-libs expose_header_libs
mkdir -p "$PREFIX/share/tervio-cli"
cp "$WORK/versions.txt" "$PREFIX/share/tervio-cli/win-deps-versions.txt"
# The sources, build trees and apt lists are large and no longer needed once installed.
rm -rf "$WORK/src" "$WORK"/build-* "$APT_DIR"
echo "Windows dependencies: done in $(($(date +%s) - started))s, prefix $(du -sh "$PREFIX" | cut -f1)"
prefix_complete
