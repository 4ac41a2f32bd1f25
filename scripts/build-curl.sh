#!/usr/bin/env bash
# Builds the private libcurl that tervio-cli opens on its first request on Linux, from Debian's
# source package of the libcurl whose headers the program is compiled against: HTTP and HTTPS
# only, TLS by the system's OpenSSL, HTTP/2 by nghttp2 and compressed replies by zlib. Opening it
# loads those four libraries; the system's libcurl.so.4 brings 31 (LDAP, SSH, Kerberos, GnuTLS,
# IDN, ...), whose loading was most of the cost of a run.
#
#   module=$(scripts/build-curl.sh)   # builds, or reuses the cached library; prints its path
#   cmake -S . -B build -DTERVIO_CURL_MODULE="$module"
#
# Progress goes to standard error; the library's path is the only line on standard output. The
# library is cached in ${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli/curl-<hash> (TERVIO_CURL_CACHE
# replaces the part before curl-), named after this script and the version of the installed
# libcurl headers, so a Debian update of curl builds a fresh one.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib.sh
. "$TOP/scripts/lib.sh"
# At most two jobs: the machines are shared two-core ones.
JOBS=2

exec 3>&1 1>&2  # progress to standard error; fd 3 keeps standard output for the path
ensure_packages libcurl4-openssl-dev libssl-dev libnghttp2-dev zlib1g-dev cmake ninja-build gcc \
  dpkg-dev debian-archive-keyring

version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
hash=$( (cat "${BASH_SOURCE[0]}" && echo "$version") | sha256sum | cut -c1-16)
CACHE=${TERVIO_CURL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli}/curl-$hash
LIBRARY=$CACHE/libtervio-curl.so.4

# Worktrees of one machine share the cache: one run builds it, the others wait for it.
mkdir -p "$(dirname "$CACHE")"
exec 9>"$CACHE.lock"
flock 9
if [ -e "$LIBRARY" ]; then
  echo "$LIBRARY" >&3
  exit 0
fi

echo "Private libcurl: building curl $version into $CACHE"
started=$(date +%s)
rm -rf "$CACHE"
WORK=$CACHE/work
mkdir -p "$WORK/apt/parts.d" "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial" \
  "$WORK/src"
# run LOG COMMAND...: runs a step with its output in LOG, showing the end of LOG if it fails.
run() {
  local log=$CACHE/$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "Private libcurl: failed; last lines of $log:"
    tail -n 30 "$log"
    exit 1
  fi
}

# apt-get source runs against a private apt state: deb-src entries for the machine's own Debian
# archive (the mirrors, suites and keys of its deb entries), so its apt set-up is left as it was.
apt_private() {
  local command=$1
  shift
  "$command" -o Dir::Etc::SourceList="$WORK/apt/sources.list" \
    -o Dir::Etc::SourceParts="$WORK/apt/parts.d" -o Dir::State::Lists="$WORK/apt/lists" \
    -o Dir::Cache="$WORK/apt/cache" -o APT::Sandbox::User=root "$@"
}
machine_deb_src | grep -E '/debian(-security)?/? ' >"$WORK/apt/sources.list" || {
  echo "Private libcurl: no Debian archive among the machine's apt sources"
  exit 1
}
run apt-update.log apt_private apt-get update
# The headers' own version; an archive that no longer serves it gives its newest.
cd "$WORK/src"
if ! apt_private apt-get source -q "curl=$version" >"$CACHE/source.log" 2>&1; then
  run source.log apt_private apt-get source -q curl
fi
cd "$TOP"
src=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)

# The shared library only. Everything the program does not use is left out; what it uses keeps
# the system library's behaviour and messages (proxies and their authentication, verbose error
# texts, the threaded resolver, IPv6). The default roots are those of Debian's libcurl.
run configure.log cmake -S "$src" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ENABLE_EXPORT_TARGET=OFF \
  -DLIBCURL_OUTPUT_NAME=libtervio-curl -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DUSE_NGHTTP2=ON \
  -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON \
  -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NTLM=ON \
  -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt \
  -DCURL_CA_PATH=/etc/ssl/certs
run build.log cmake --build "$WORK/build" -j "$JOBS" --target libcurl
built=$(find "$WORK/build/lib" -maxdepth 1 -type f -name 'libtervio-curl.so.4*' | head -n 1)
if [ -z "$built" ] || ! objdump -p "$built" | grep -q 'SONAME *libtervio-curl.so.4$'; then
  echo "Private libcurl: the build made no libtervio-curl.so.4"
  exit 1
fi
# Stripped as Debian strips its shared libraries: the package carries it as it is.
strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$LIBRARY.tmp" "$built"
mv "$LIBRARY.tmp" "$LIBRARY"
rm -rf "$WORK"
echo "Private libcurl: done in $(($(date +%s) - started))s"
echo "$LIBRARY" >&3
