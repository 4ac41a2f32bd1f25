#!/usr/bin/env bash
# Builds the release archives of this checkout into dist/:
#
#   scripts/release.sh
#
#   dist/tervio-cli-VERSION-linux-x86_64.tar.gz   static programs that run on any Linux
#   dist/tervio-cli-VERSION-linux-arm64.tar.gz
#   dist/tervio-cli-VERSION-windows-x86_64.zip    a self-contained .exe
#   dist/SHA256SUMS
#
# The static Linux programs link the libraries of scripts/static/build-deps.sh (arm64 with Debian's
# cross compiler), the Windows program those of scripts/windows/build-deps.sh; both prefixes are
# cached outside the checkout. Each program is built without its tests in build-release-PLATFORM/
# and stripped. The packing, which scripts/release/pack.py does alone on programs already built,
# takes its times from the last commit, so the same programs always give the same archives.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$TOP/scripts/lib.sh"
JOBS=2

ensure_packages "${BUILD_PACKAGES[@]}" python3 git file
if [ -n "$(git -C "$TOP" status --porcelain --untracked-files=no)" ]; then
  echo "release: the checkout has changes that are not committed; the archives show the files" \
    "as they are, with the last commit's time" >&2
fi

started=$(date +%s)
step() { printf '== %s [%ss]\n' "$*" "$(($(date +%s) - started))" >&2; }

# build DIR PROGRAM STRIP [CMAKE ARGS...]: configures and builds the program alone in DIR, and
# prints the path of a stripped copy.
build() {
  local dir=$1 program=$2 strip=$3
  shift 3
  mkdir -p "$dir"
  cmake -S "$TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
    >"$dir/configure.log" 2>&1 || { tail -n 30 "$dir/configure.log" >&2 && exit 1; }
  nice cmake --build "$dir" -j "$JOBS" --target tervio-cli >&2
  "$strip" -o "$dir/$program" "$dir/src/$program"
  echo "$dir/$program"
}

# The static Linux forms: TERVIO_STATIC links everything from the prefix that
# scripts/static/build-deps.sh prints for the architecture.
step "Linux x86-64 (static)"
prefix=$("$TOP/scripts/static/build-deps.sh" x86_64)
x86_64=$(build "$TOP/build-release-linux-x86_64" tervio-cli strip \
  -DTERVIO_STATIC=ON -DTERVIO_STATIC_PREFIX="$prefix")

step "Linux arm64 (static, cross-built)"
prefix=$("$TOP/scripts/static/build-deps.sh" arm64)
arm64=$(build "$TOP/build-release-linux-arm64" tervio-cli aarch64-linux-gnu-strip \
  -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/aarch64-linux-gnu.cmake" \
  -DTERVIO_STATIC=ON -DTERVIO_STATIC_PREFIX="$prefix")

step "Windows x86-64 (mingw-w64)"
status=0
prefix=$("$TOP/scripts/windows/build-deps.sh") || status=$?
if [ "$status" -ne 0 ]; then
  echo "release: the Windows libraries could not be built (status $status)" >&2
  exit 1
fi
windows=$(build "$TOP/build-release-windows-x86_64" tervio-cli.exe x86_64-w64-mingw32-strip \
  -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/mingw-w64.cmake" -DTERVIO_WIN_PREFIX="$prefix")

step "Packing into dist/"
rm -rf "$TOP/dist"
python3 "$TOP/scripts/release/pack.py" --out "$TOP/dist" --linux-x86_64 "$x86_64" \
  --linux-arm64 "$arm64" --windows-x86_64 "$windows"
(cd "$TOP/dist" && sha256sum --quiet -c SHA256SUMS)
step "Done"
