#!/usr/bin/env bash
# Builds tervio-cli and runs every test: unit, black-box and service tests on the static x86-64
# program, the Debian package of the dynamic form, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (the dynamic form), a short run of each fuzz target, the static arm64
# program under qemu, and the Windows build under wine.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

started=$(date +%s)
stage() { printf '\n== %s [%ss]\n' "$*" "$(($(date +%s) - started))"; }

stage "Packages"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# The static programs: libcurl from the cached prefix of scripts/static/build-deps.sh, every other
# library from Debian's static archives.
stage "Static x86-64 build and tests"
prefix=$("$TOP/scripts/static/build-deps.sh" x86_64)
configure_build "$TOP/build-static" -DCMAKE_BUILD_TYPE=Release -DTERVIO_WERROR=ON \
  -DTERVIO_STATIC=ON -DTERVIO_STATIC_PREFIX="$prefix"
ctest --test-dir "$TOP/build-static" --output-on-failure -j "$JOBS"

# The .deb carries the dynamic form, which opens the system's libcurl; its behaviour is tested in
# the sanitizer build below, so here only the program is built and its package checked.
stage "Debian package (dynamic form)"
configure_build "$TOP/build-deb" -DCMAKE_BUILD_TYPE=Release -DTERVIO_WERROR=ON -DBUILD_TESTING=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$TOP/build-deb/CMakeCache.txt")
bash "$TOP/tests/package/package_test.sh" cmake cpack "$TOP/build-deb" "$version" \
  "$TOP/tests/data/cli/root_help.txt"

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

# The unit, black-box and end-to-end tables of the static arm64 program; skips with one line when
# the cross toolchain or qemu cannot be installed.
stage "arm64 cross build and tests under qemu"
status=0
prefix=$("$TOP/scripts/static/build-deps.sh" arm64) || status=$?
if [ "$status" -eq 3 ]; then
  echo "arm64 build skipped: the cross toolchain or qemu could not be installed"
elif [ "$status" -ne 0 ]; then
  exit "$status"
else
  configure_build "$TOP/build-arm64" -DCMAKE_BUILD_TYPE=Release -DTERVIO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/aarch64-linux-gnu.cmake" -DTERVIO_STATIC=ON \
    -DTERVIO_STATIC_PREFIX="$prefix"
  ctest --test-dir "$TOP/build-arm64" --output-on-failure -j "$JOBS"
fi

# Skips with one line when the cross toolchain or wine cannot be installed; fails the run when the
# Windows build or a test under wine fails.
stage "Windows build and tests under wine"
"$TOP/scripts/windows/test.sh"

stage "Done"
