# Shared by the set-up scripts: installing missing Debian packages, configuring a build, and the
# cached prefixes of libraries built from Debian's sources.
# Sourced, not run.

# ensure_packages PKG...: installs those of the Debian packages that are missing (apt-get). An
# installed package is never upgraded for being named (an upgraded ca-certificates, for one,
# rewrites the machine's trust bundle without its local additions), and nothing installed is
# downgraded or removed: when the missing packages cannot be had without that, it installs
# nothing, says which installed packages stand in the way, and returns 1. A library that a missing
# package needs in a newer version (a -dev package and its runtime come from one source version)
# is upgraded, and the line before the install names it.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=() changes
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-upgrade
    --no-install-recommends -o DPkg::Lock::Timeout=900)
  # What apt would do, first: a stale index is refreshed once.
  if ! changes=$("${install[@]}" -s "${missing[@]}" 2>&1); then
    "${sudo[@]}" apt-get update -qq
    changes=$("${install[@]}" -s "${missing[@]}" 2>&1) || {
      printf '%s\n' "$changes" >&2
      return 1
    }
  fi
  # "Inst NAME [OLD] (NEW ...)" replaces an installed version, "Remv NAME" removes one; apt's
  # simulation marks a downgrade with "Inst" as well, so the versions are compared.
  local refused upgraded
  refused=$(printf '%s\n' "$changes" | awk '$1 == "Remv" { printf " %s (removed)", $2 }')
  upgraded=$(printf '%s\n' "$changes" | awk '$1 == "Inst" && $3 ~ /^\[/ {
      old = substr($3, 2, length($3) - 2); new = substr($4, 2); print $2, old, new }' |
    while read -r name old new; do
      if dpkg --compare-versions "$new" lt "$old"; then
        printf ' %s [%s] (downgraded)' "$name" "$old"
      else
        printf ' %s' "$name"
      fi
    done)
  case $upgraded in *"(downgraded)"*) refused+=$upgraded ;; esac
  if [ -n "$refused" ]; then
    echo "Not installing ${missing[*]}: it would change installed packages:$refused" >&2
    return 1
  fi
  [ -z "$upgraded" ] || echo "Upgrading what the missing packages need:$upgraded"
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" "${install[@]}" "${missing[@]}" >/dev/null
}

# What building the program needs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev nlohmann-json3-dev
  libyaml-cpp-dev libtomlplusplus-dev libinih-dev libfmt-dev libgtest-dev libgmock-dev
  ca-certificates)
# What the tests need besides: the stand-in service (python3, openssl), the shells for completion,
# an HTTP/2 server, the sanitizer and fuzzing compilers, the package tools, the manual reader, git
# (the sources' list, the last commit's time), and ccache, which keeps the many builds of the test
# command within its time on two cores.
TEST_PACKAGES=(python3 openssl bash-completion zsh fish nghttp2-server clang-14 libclang-rt-14-dev
  llvm-14 dpkg-dev file man-db groff-base ccache clang-format-14 git)

# Parallel jobs of every build: the machines are shared two-core ones.
JOBS=${JOBS:-2}
# Tests run twice as many at once: much of a test's time is spent waiting (on the stand-in, on
# a time limit, on a program starting under qemu or wine), and at JOBS a third of the cores' time
# went idle.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

# configure_build DIR [--default-generator] [--target T] [cmake args...]: configures and builds
# the tree into DIR, with Ninja unless --default-generator is given (then CMake's default, Unix
# Makefiles) and every target unless --target names one. Compilations go through ccache when it
# is installed: the same sources and flags in another checkout of the same machine are taken from
# its cache.
configure_build() {
  local dir=$1
  shift
  local generator=(-G Ninja) target=()
  while [ $# -gt 0 ]; do
    case $1 in
      --default-generator) generator=() ;;
      --target) target=(--target "$2") && shift ;;
      *) break ;;
    esac
    shift
  done
  cmake -S "$TOP" -B "$dir" "${generator[@]}" $(ccache_args) "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" "${target[@]}"
}

# ccache_args: the CMake arguments that put ccache in front of the compilers, when it is
# installed.
ccache_args() {
  command -v ccache >/dev/null || return 0
  echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
}
# Paths under the checkout are hashed relative to the build directory, so other build directories
# and a fresh clone elsewhere on the machine find what an earlier build compiled. Exported here:
# an export inside ccache_args, which runs in a command substitution, would be lost.
export CCACHE_BASEDIR=$TOP CCACHE_NOHASHDIR=1

# project_version: the project's version, as the project() line of CMakeLists.txt gives it.
project_version() {
  sed -n 's/^project(tervio-cli VERSION \([0-9.]*\).*/\1/p' "$TOP/CMakeLists.txt"
}

# source_date_epoch: the time written into every file of a release: SOURCE_DATE_EPOCH when it is
# set, else the time of the checkout's last commit.
source_date_epoch() {
  echo "${SOURCE_DATE_EPOCH:-$(git -C "$TOP" log -1 --format=%ct)}"
}

# The platforms of the release's programs.
PLATFORMS=(linux-x86_64 linux-arm64 windows-x86_64)

# platform_prefix PLATFORM: prints the prefix of the libraries that the platform's program links,
# built once and then cached (scripts/static/build-deps.sh, scripts/windows/build-deps.sh). Exit
# status 3: its cross toolchain, qemu or wine could not be installed.
platform_prefix() {
  case $1 in
    linux-x86_64) "$TOP/scripts/static/build-deps.sh" x86_64 ;;
    linux-arm64) "$TOP/scripts/static/build-deps.sh" arm64 ;;
    windows-x86_64) "$TOP/scripts/windows/build-deps.sh" ;;
    *) echo "unknown platform $1 (platforms: ${PLATFORMS[*]})" >&2 && return 2 ;;
  esac
}

# build_platform DIR PLATFORM PREFIX [--target T] [cmake args...]: configures and builds the
# platform's Release program against its PREFIX (platform_prefix) into DIR, as configure_build
# does: the static Linux programs (arm64 with Debian's cross compiler) and the mingw-w64 Windows
# one. The test stages, the release and the benchmarks build them this one way.
build_platform() {
  local dir=$1 platform=$2 prefix=$3 args=(-DCMAKE_BUILD_TYPE=Release)
  shift 3
  case $platform in
    linux-x86_64 | linux-arm64)
      # The static programs are linked with lld, which lays out their code in the order of
      # src/link-order.txt.
      ensure_packages lld
      args+=(-DTERVIO_STATIC=ON -DTERVIO_STATIC_PREFIX="$prefix")
      [ "$platform" = linux-x86_64 ] ||
        args+=(-DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/aarch64-linux-gnu.cmake")
      ;;
    windows-x86_64) args+=(-DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/mingw-w64.cmake"
      -DTERVIO_WIN_PREFIX="$prefix") ;;
    *) echo "unknown platform $platform (platforms: ${PLATFORMS[*]})" >&2 && return 2 ;;
  esac
  local target=()
  if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
  fi
  configure_build "$dir" "${target[@]}" "${args[@]}" "$@"
}

# logged LOG COMMAND...: runs COMMAND (with errexit on) with its output in LOG. When it fails,
# prints its status and the last 30 lines of LOG on standard error and returns 1. Call it as a
# statement of its own: inside an `if` or beside `||` bash would ignore errexit in COMMAND.
logged() {
  local log=$1 status errexit=
  shift
  [[ $- != *e* ]] || errexit=1
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  status=$?
  [ -z "$errexit" ] || set -e
  if [ "$status" -ne 0 ]; then
    echo "failed (status $status); the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
}

# start_standin DIR [ARGS...]: starts the local stand-in of the service (tools/standin/standin.py,
# with ARGS) in the background, its state in DIR, and returns once it is ready, its ready line in
# STANDIN; standin_field reads that line, stop_standin ends the stand-in. Needs python3 and
# openssl.
start_standin() {
  local dir=$1
  shift
  STANDIN=$(python3 "$TOP/tools/standin/standin.py" --state "$dir" --background "$@")
}

# standin_field KEY...: a field of the stand-in's ready line: `standin_field ca`,
# `standin_field ports proxy`.
standin_field() {
  python3 -c 'import json, sys
value = json.loads(sys.argv[1])
for key in sys.argv[2:]:
    value = value[key]
print(value)' "$STANDIN" "$@"
}

# stop_standin: ends the stand-in of start_standin, if one runs, and waits (at most 5 s) until it
# has.
stop_standin() {
  [ -n "${STANDIN:-}" ] || return 0
  local pid
  pid=$(standin_field pid)
  STANDIN=
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

# cached_prefix NAME KEY: the prefix of libraries built once per machine, in the folder
# ${TERVIO_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli}/NAME-KEY, where KEY names what
# goes in (a hash of the build script, the toolchain, the versions). Sets CACHE (that folder) and
# PREFIX ($CACHE/prefix), and takes the folder's lock on descriptor 9 for the rest of the script:
# worktrees of one machine share the cache, one run builds a given prefix and the others wait for
# it. Returns 0 when the prefix is complete, having printed it on descriptor 3 (the caller then
# exits); returns 1 when the caller is to build it and then call prefix_complete.
cached_prefix() {
  CACHE=${TERVIO_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli}/$1-$2
  PREFIX=$CACHE/prefix
  mkdir -p "$(dirname "$CACHE")"
  exec 9>"$CACHE.lock"
  if ! flock -n 9; then
    echo "$1: waiting for another run building $PREFIX"
    flock 9
  fi
  [ -e "$CACHE/complete" ] || return 1
  echo "$PREFIX" >&3
}

# prefix_complete: marks the prefix of cached_prefix complete and prints it on descriptor 3.
prefix_complete() {
  touch "$CACHE/complete"
  echo "$PREFIX" >&3
}

# apt_state DIR: makes a private apt state in DIR from the deb-src entries of the machine's Debian
# archive (machine_deb_src) and reads its index, so that source packages can be fetched without
# changing the machine's apt set-up. With a SUITE it takes that suite of the archive instead.
apt_state() {
  local dir=$1 suite=${2:-} entries
  entries=$(machine_deb_src | grep -E '/debian(-security)?/? ' || true)
  if [ -n "$suite" ]; then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    entries=$(echo "$entries" | awk -v c="$codename" -v s="$suite" '!found && $0 ~ "/debian/? " c " " {
      sub(" " c " ", " " s " "); print; found = 1 }')
  fi
  if [ -z "$entries" ]; then
    echo "no Debian archive found among the machine's apt sources" >&2
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir/parts.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "$entries" >"$dir/sources.list"
  apt_in "$dir" apt-get update
}

# apt_in DIR COMMAND [ARGS...]: runs an apt command against the private state DIR of apt_state.
apt_in() {
  local dir=$1 command=$2
  shift 2
  "$command" -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/parts.d" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User=root "$@"
}

# The options of the minimal static libcurl that the static Linux and the Windows programs link:
# HTTP and HTTPS only, TLS by OpenSSL, HTTP/2 by nghttp2, compressed replies by zlib. What the
# program does not use is left out; what it uses keeps the behaviour and messages of Debian's
# libcurl (proxies and their authentication, verbose error texts, IPv6). No CA bundle or directory
# is compiled in: the program always names its trust roots. The build scripts add what differs
# per platform.
CURL_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON
  -DOPENSSL_USE_STATIC_LIBS=ON -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_COOKIES=ON
  -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_PROGRESS_METER=ON
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF)

# machine_deb_src: prints one-line deb-src entries for the deb entries of the machine's apt sources
# (their mirrors, suites and keys), for fetching Debian source packages without changing them.
machine_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then awk '$1 == "deb" { $1 = "deb-src"; print }' "$f"; fi
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: one entry per stanza whose Types include deb.
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
             n = split(uris, u, " "); m = split(suites, s, " ")
             for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
               printf "deb-src%s %s %s %s\n", opts, u[i], s[j], comps
           }
           types = uris = suites = comps = opts = ""
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
         key == "Types" { types = $0 } key == "URIs" { uris = $0 }
         key == "Suites" { suites = $0 } key == "Components" { comps = $0 }
         key == "Signed-By" { opts = " [signed-by=" $0 "]" }
         END { flush() }' "$f"
  done
}
