#!/usr/bin/env bash
# Builds tervio-cli and runs every test: unit, black-box and service tests on the release build
# (the binary users get), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# a short run of each fuzz target, the package test, and the Windows build under wine.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

started=$(date +%s)
stage() { printf '\n== %s [%ss]\n' "$*" "$(($(date +%s) - started))"; }

stage "Packages"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

stage "Release build and tests"
configure_build "$TOP/build" -DCMAKE_BUILD_TYPE=Release -DTERVIO_WERROR=ON
ctest --test-dir "$TOP/build" --output-on-failure -j "$JOBS"

stage "Sanitizer build and tests (ASan, UBSan)"
configure_build "$TOP/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVIO_SANITIZE=ON \
  -DTERVIO_WERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$TOP/build-asan" --output-on-failure -j "$JOBS"

stage "Fuzz targets (libFuzzer with ASan and UBSan), 20 s each"
cmake -S "$TOP" -B "$TOP/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVIO_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$TOP/build-fuzz" -j "$JOBS" --target fuzz_all
"$TOP/fuzz/run.sh" "$TOP/build-fuzz" 20

# Skips with one line when the cross toolchain or wine cannot be installed; fails the run when the
# Windows build or a test under wine fails.
stage "Windows build and tests under wine"
"$TOP/scripts/windows/test.sh"

# The archives of scripts/release.sh, packed from the programs built above, checked as a user
# meets them (tests/release/release_test.sh): SHA256SUMS, the same bytes when packed twice, the
# x86-64 program in an otherwise empty root running the end-to-end table, the Windows zip's
# imports and a run under wine. A platform whose cross toolchain or wine is missing is left out
# with one line saying so.
stage "Release archives"
t=$(date +%s)
release=(--linux-x86_64 "$TOP/build-static/src/tervio-cli")
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64-static >/dev/null; then
  release+=(--linux-arm64 "$TOP/build-arm64/src/tervio-cli")
else
  echo "Release archives: linux-arm64 left out: no arm64 cross toolchain or qemu"
fi
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  release+=(--windows-x86_64 "$TOP/build-win/src/tervio-cli.exe")
else
  echo "Release archives: windows-x86_64 left out: no mingw-w64 cross toolchain or wine"
fi
WINE_ROOT=$TOP/build-win/wine "$TOP/tests/release/release_test.sh" \
  "$TOP/build-static/tests/e2e/e2e_test" "${release[@]}"
echo "Release archives: $(($(date +%s) - t))s"

stage "Done"
