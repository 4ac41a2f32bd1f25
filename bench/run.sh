#!/usr/bin/env bash
# Builds the release binary and the benchmark programs, measures tervio-cli against its speed and
# memory goals, and writes bench/RESULTS.md (see bench/bench.py). Installs the Debian packages it
# needs when they are missing.
#
#   bench/run.sh [--quick] [--runs N]
#
# The figures mean something only on a quiet machine: it waits (up to ten minutes) for the load
# average to fall below 1.5 first (not with --quick, which only checks the scripts), and records
# the load in RESULTS.md either way.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

# gh serves only as a reference figure: its package may be missing from older archives.
ensure_packages "${BUILD_PACKAGES[@]}" python3 openssl hyperfine valgrind strace time curl jq
ensure_packages gh 2>/dev/null || echo "bench: gh not installed; its reference figure is left out"

# The release build that scripts/test.sh tests: the binary measured is the one users get.
configure_build "$TOP/build" -DCMAKE_BUILD_TYPE=Release -DTERVIO_BENCH=ON

if [ "${1:-}" != "--quick" ]; then
  for _ in $(seq 60); do
    awk '{ exit !($1 < 1.5) }' /proc/loadavg && break
    echo "bench: load average $(cut -d' ' -f1 /proc/loadavg), waiting for a quieter machine"
    sleep 10
  done
fi
exec /usr/bin/python3 "$TOP/bench/bench.py" --build "$TOP/build" "$@"
