#!/usr/bin/env bash
# Builds the release binary and the benchmark programs, measures tervio-cli against its speed and
# memory goals, and writes bench/RESULTS.md (see bench/bench.py). When this checkout builds the
# static program of the release archives (scripts/static/build-deps.sh), it builds that too, in
# build-static/, and measures it beside the release binary. Each form's full run is measured
# against the floor built with its own libcurl (bench/floor.cc, build*/bench/ruvo_floor).
# Installs the Debian packages it needs when they are missing, saying which.
#
#   bench/run.sh [--quick] [--runs N] [--start-runs N]
#
# The figures mean something only on a quiet machine: it waits (up to ten minutes) for the load
# average to fall below 1.5 first, and records the load in the report either way. --quick only
# checks the scripts: a few runs, no waiting, and the report goes to build/bench-quick.md, leaving
# the committed bench/RESULTS.md as it is.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

# gh serves only as a reference figure: its package may be missing from older archives.
ensure_packages "${BUILD_PACKAGES[@]}" python3 openssl hyperfine valgrind strace time curl jq file
ensure_packages gh 2>/dev/null || echo "bench: gh not installed; its reference figure is left out"

quick=false
for arg in "$@"; do [ "$arg" != --quick ] || quick=true; done

# The dynamic form of the Debian package, in the README's build/ tree.
configure_build "$TOP/build" -DCMAKE_BUILD_TYPE=Release -DTERVIO_BENCH=ON
static=()
if [ -x "$TOP/scripts/static/build-deps.sh" ]; then
  build_platform "$TOP/build-static" linux-x86_64 "$(platform_prefix linux-x86_64)" \
    --target tervio-cli
  # The floor beside it, on the same static libcurl.
  cmake --build "$TOP/build-static" -j "$JOBS" --target ruvo_floor
  static=(--static "$TOP/build-static/src/tervio-cli" --static-floor "$TOP/build-static/bench/ruvo_floor")
fi
out=()
if $quick; then
  out=(--out "$TOP/build/bench-quick.md")
  echo "bench: --quick: the report goes to build/bench-quick.md, not bench/RESULTS.md"
fi

if ! $quick; then
  for _ in $(seq 60); do
    awk '{ exit !($1 < 1.5) }' /proc/loadavg && break
    echo "bench: load average $(cut -d' ' -f1 /proc/loadavg), waiting for a quieter machine"
    sleep 10
  done
fi
exec /usr/bin/python3 "$TOP/bench/bench.py" --build "$TOP/build" "${static[@]}" "${out[@]}" "$@"
