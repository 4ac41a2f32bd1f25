#!/usr/bin/env bash
# Builds the Windows x86-64 program and its tests with mingw-w64 and runs them under wine:
#
#   scripts/windows/test.sh [CTEST ARGS...]
#
# The cross-built libraries come from scripts/windows/build-deps.sh (cached outside the checkout);
# the build goes to build-win/ (TERVIO_WIN_BUILD replaces it). When the cross toolchain or wine
# cannot be installed it prints one line saying so and exits 0 without building anything.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/scripts/lib.sh"
BUILD=${TERVIO_WIN_BUILD:-$TOP/build-win}

seconds() { echo $(($(date +%s) - $1)); }
t0=$(date +%s)
set +e
prefix=$(platform_prefix windows-x86_64)
status=$?
set -e
if [ "$status" -eq 3 ]; then
  echo "Windows build skipped: the mingw-w64 cross toolchain or wine could not be installed"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
echo "Windows dependencies ready: $(seconds "$t0")s"

t=$(date +%s)
# Every start of a test program under wine is slow: each runs as a few shards of its cases.
build_platform "$BUILD" windows-x86_64 "$prefix" -DTERVIO_WERROR=ON -DTERVIO_TEST_SHARDS=4
echo "Windows build: $(seconds "$t")s"

# One wine server for the whole run, ended however the run ends, and so is the host of the
# stand-ins that the tests' fixture starts.
# shellcheck source=wine-env.sh
. "$TOP/scripts/windows/wine-env.sh" "$BUILD/wine"
stop_all() {
  python3 "$TOP/tests/windows/standin-host.py" stop "$BUILD/standin-host" >/dev/null
  tervio_wine_stop
}
trap stop_all EXIT
t=$(date +%s)
# A test that fails is run once more before it counts: under wine a test program now and then
# ends at its start with no output at all, which no test of ours causes.
ctest --test-dir "$BUILD" --output-on-failure -j "$TEST_JOBS" --repeat until-pass:2 "$@"
echo "Windows tests: $(seconds "$t")s"
