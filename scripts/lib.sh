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
# an HTTP/2 server, the sanitizer and fuzzing compilers, the package tools and the manual reader.
TEST_PACKAGES=(python3 openssl bash-completion zsh fish nghttp2-server clang-14 libclang-rt-14-dev
  llvm-14 dpkg-dev file man-db groff-base)

JOBS=$(nproc 2>/dev/null || echo 2)

# configure_build DIR [cmake args...]: configures (once) and builds the tree into DIR.
configure_build() {
  local dir=$1
  shift
  cmake -S "$TOP" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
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
