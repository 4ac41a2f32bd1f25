#!/usr/bin/env bash
# Usage: prefix=$(scripts/static/build-deps.sh x86_64|arm64); then -DTERVIO_STATIC_PREFIX=$prefix
#
# Makes what the fully static Linux program links besides Debian's static archives: a minimal
# static libcurl (HTTP and HTTPS only; OpenSSL, nghttp2, zlib, and c-ares as its resolver, so that
# name resolution never goes through the C library's NSS modules), built from Debian's source
# package of curl with no trust roots compiled in. For arm64 it first sets up the cross compiler,
# qemu and Debian's arm64 -dev packages; the prefix then also holds yaml-cpp's arm64 archive,
# whose Debian package cannot be installed beside the machine's own.
#
# Progress goes to standard error; the prefix is the only line on standard output. Exit status 3
# means the cross toolchain or qemu could not be installed. The prefix is cached in
# ${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli/static-<arch>-<hash> (TERVIO_DEPS_CACHE replaces the
# part before static-), named after this script, the toolchain file, libcurl's options and the
# versions of the Debian packages that go in, so an update of any of them builds a fresh one.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/scripts/lib.sh"

ARCH=${1:-}
case "$ARCH" in
  x86_64)
    DEB_ARCH=amd64
    TOOLCHAIN=
    PACKAGES=(gcc g++ cmake ninja-build dpkg-dev debian-archive-keyring libcurl4-openssl-dev
      libssl-dev libnghttp2-dev zlib1g-dev libc-ares-dev)
    ;;
  arm64)
    DEB_ARCH=arm64
    TOOLCHAIN=$TOP/cmake/aarch64-linux-gnu.cmake
    PACKAGES=(gcc g++ cmake ninja-build dpkg-dev debian-archive-keyring libcurl4-openssl-dev
      g++-aarch64-linux-gnu qemu-user-static libc6-dev:arm64 libstdc++-12-dev:arm64
      libssl-dev:arm64 libnghttp2-dev:arm64 zlib1g-dev:arm64 libc-ares-dev:arm64
      libre2-dev:arm64 libinih-dev:arm64 libfmt-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
      nlohmann-json3-dev libtomlplusplus-dev libyaml-cpp-dev)
    ;;
  *)
    echo "usage: $0 x86_64|arm64" >&2
    exit 2
    ;;
esac

exec 3>&1 1>&2  # progress to standard error; fd 3 keeps standard output for the prefix

if [ "$ARCH" = arm64 ]; then
  need_update=
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64 || { echo "arm64: cannot add the architecture" && exit 3; }
    need_update=1
  fi
  if [ -n "$need_update" ]; then apt-get update -qq || true; fi
  if ! ensure_packages "${PACKAGES[@]}"; then
    echo "arm64: could not install the cross toolchain, qemu or the arm64 packages"
    exit 3
  fi
else
  ensure_packages "${PACKAGES[@]}"
fi

# The curl source follows the machine's libcurl headers, as the dynamic form does.
versions() {
  echo "curl $(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)"
  local pkg
  for pkg in libssl-dev libnghttp2-dev zlib1g-dev libc-ares-dev; do
    echo "$pkg $(dpkg-query -W -f='${Version}' "$pkg:$DEB_ARCH")"
  done
  if [ "$ARCH" = arm64 ]; then
    echo "libyaml-cpp-dev $(dpkg-query -W -f='${Version}' libyaml-cpp-dev)"
  fi
}
hash=$( (cat "${BASH_SOURCE[0]}" ${TOOLCHAIN:+"$TOOLCHAIN"} && echo "${CURL_OPTIONS[*]}" && versions) |
  sha256sum | cut -c1-16)
cached_prefix "static-$ARCH" "$hash" && exit 0
WORK=$CACHE/work

echo "Static $ARCH libraries: building into $PREFIX"
started=$(date +%s)
rm -rf "$CACHE"
mkdir -p "$WORK/src" "$PREFIX"
# Each step's output goes to a log in the cache, whose end is shown if it fails
# (scripts/lib.sh's logged).
logged "$CACHE/apt-update.log" apt_state "$WORK/apt"
version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
cd "$WORK/src"
# The headers' own version; an archive that no longer serves it gives its newest.
if ! apt_in "$WORK/apt" apt-get source -q "curl=$version" >"$CACHE/source.log" 2>&1; then
  logged "$CACHE/source.log" apt_in "$WORK/apt" apt-get source -q curl
fi
cd "$TOP"
src=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)

# libcurl's options (scripts/lib.sh); on Linux c-ares resolves names, never the C library's NSS
# modules, which a static program cannot load.
toolchain=()
[ -n "$TOOLCHAIN" ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN")
logged "$CACHE/configure.log" cmake -S "$src" -B "$WORK/build" -G Ninja "${toolchain[@]}" \
  "${CURL_OPTIONS[@]}" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DCURL_ENABLE_EXPORT_TARGET=OFF \
  -DENABLE_ARES=ON
logged "$CACHE/build.log" cmake --build "$WORK/build" -j "$JOBS" --target libcurl
# libcurl's install rules leave its static archive out: headers installed, the archive copied.
logged "$CACHE/install.log" cmake --install "$WORK/build"
cp "$WORK/build/lib/libcurl.a" "$PREFIX/lib/"
if ! grep -q '^#define USE_ARES 1' "$WORK/build/lib/curl_config.h"; then
  echo "Static $ARCH libraries: libcurl was configured without c-ares"
  exit 1
fi

# yaml-cpp's arm64 -dev package is not co-installable with the machine's own: its archive and
# headers are taken from the package file into the prefix.
if [ "$ARCH" = arm64 ]; then
  yaml_version=$(dpkg-query -W -f='${Version}' libyaml-cpp-dev)
  mkdir -p "$WORK/deb"
  (cd "$WORK/deb" &&
    logged "$CACHE/download.log" apt-get download -q "libyaml-cpp-dev:arm64=$yaml_version")
  dpkg-deb -x "$WORK"/deb/libyaml-cpp-dev_*_arm64.deb "$WORK/yaml"
  cp "$WORK/yaml/usr/lib/aarch64-linux-gnu/libyaml-cpp.a" "$PREFIX/lib/"
  cp -r "$WORK/yaml/usr/include/yaml-cpp" "$PREFIX/include/"
fi

# Only the archives and headers are kept: the package files name the build machine's paths.
rm -rf "$PREFIX/lib/pkgconfig" "$PREFIX/lib/cmake" "$PREFIX/bin" "$PREFIX/share"
versions >"$PREFIX/versions.txt"
rm -rf "$WORK"
echo "Static $ARCH libraries: done in $(($(date +%s) - started))s"
prefix_complete
