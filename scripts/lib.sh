# Shared by the set-up scripts: installing missing Debian packages and configuring a build.
# Sourced, not run.

# ensure_packages PKG...: installs those of the Debian packages that are missing (apt-get).
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# What building the program needs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev nlohmann-json3-dev
  libyaml-cpp-dev libtomlplusplus-dev libre2-dev libinih-dev libfmt-dev libgtest-dev libgmock-dev
  ca-certificates)
# What the tests need besides: the stand-in service (python3, openssl), the shells for completion,
# an HTTP/2 server, the sanitizer and fuzzing compilers, the package tools, the manual reader, and
# ccache, which keeps the many builds of the test command within its time on two cores.
TEST_PACKAGES=(python3 openssl bash-completion zsh fish nghttp2-server clang-14 libclang-rt-14-dev
  llvm-14 dpkg-dev file man-db groff-base ccache)

JOBS=$(nproc 2>/dev/null || echo 2)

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
# installed. Paths under the checkout are hashed relative to it, so a fresh clone elsewhere on the
# machine finds what an earlier one compiled.
ccache_args() {
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR=$TOP CCACHE_NOHASHDIR=1
  echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
}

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
