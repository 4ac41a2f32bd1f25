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

# CMake's default generator (Unix Makefiles), which makes no output directory by itself: the
# program and its shared files must build with it too. Tests are not built again here.
stage "Default-generator build"
cmake -S "$TOP" -B "$TOP/build-make" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$TOP/build-make" -j "$JOBS"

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

stage "Done"
