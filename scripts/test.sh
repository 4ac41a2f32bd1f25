#!/usr/bin/env bash
# Builds tervio-cli and runs every test, stage by stage:
#
#   scripts/test.sh              # every stage
#   scripts/test.sh release fuzz # only the stages named (see STAGES below)
#
# release:    the release build (CMake's default generator) and its tests: unit, black-box,
#             end-to-end against the local stand-in, completion in real shells, the package
# sanitizers: the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
# fuzz:       every libFuzzer target for 20 s
# windows:    the mingw-w64 build and its tests under wine
#
# Installs the Debian packages it needs when they are missing. Each stage prints its time, and a
# table of all of them closes the run. Compilations are cached by ccache (keyed by the hash of
# each unit's inputs), cross-built and source-built libraries by their own scripts.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

STAGES=(release sanitizers fuzz windows)
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${STAGES[@]}")
for name in "${selected[@]}"; do
  [[ " ${STAGES[*]} " == *" $name "* ]] || { echo "unknown stage: $name (stages: ${STAGES[*]})" >&2; exit 2; }
done

stage_release() {
  configure_build "$TOP/build" -DCMAKE_BUILD_TYPE=Release -DTERVIO_WERROR=ON
  ctest --test-dir "$TOP/build" --output-on-failure -j "$JOBS"
}

stage_sanitizers() {
  configure_build "$TOP/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVIO_SANITIZE=ON \
    -DTERVIO_WERROR=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$TOP/build-asan" --output-on-failure -j "$JOBS"
}

stage_fuzz() {
  configure_build "$TOP/build-fuzz" --target fuzz_all -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVIO_FUZZ=ON \
    -DBUILD_TESTING=OFF
  "$TOP/fuzz/run.sh" "$TOP/build-fuzz" 20
}

# Skips with one line when the cross toolchain or wine cannot be installed; fails the run when the
# Windows build or a test under wine fails.
stage_windows() { "$TOP/scripts/windows/test.sh"; }

started=$(date +%s)
times=()
run_stage() {
  local name=$1 t0
  t0=$(date +%s)
  printf '\n== %s\n' "$name"
  "stage_$name"
  local took=$(($(date +%s) - t0))
  printf '== %s: %dm%02ds\n' "$name" $((took / 60)) $((took % 60))
  times+=("$(printf '%-12s %4dm%02ds' "$name" $((took / 60)) $((took % 60)))")
}

t0=$(date +%s)
printf '== packages\n'
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
times+=("$(printf '%-12s %4dm%02ds' packages $((($(date +%s) - t0) / 60)) $((($(date +%s) - t0) % 60)))")
for name in "${selected[@]}"; do run_stage "$name"; done

total=$(($(date +%s) - started))
printf '\n== stage times\n'
printf '%s\n' "${times[@]}"
printf '%-12s %4dm%02ds\n' total $((total / 60)) $((total % 60))
