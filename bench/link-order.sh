#!/usr/bin/env bash
# Rewrites src/link-order.txt, the layout of the static program's code and data: builds the static
# program (build-static/, as bench/run.sh does), runs its common paths under valgrind and lists
# what they use in order (bench/link_order.py). Run it after a change that moves the start-up or
# the run's paths to other functions, and commit the list with the change; the benchmark's
# page-fault column says when the committed one has gone stale.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

ensure_packages "${BUILD_PACKAGES[@]}" python3 openssl valgrind binutils
build_platform "$TOP/build-static" linux-x86_64 "$(platform_prefix linux-x86_64)" \
  --target tervio-cli
/usr/bin/python3 "$TOP/bench/link_order.py" "$TOP/build-static/src/tervio-cli"
# Linked again with the new list, so what build-static/ holds is what a build of the commit makes.
cmake --build "$TOP/build-static" -j "$JOBS" --target tervio-cli
