#!/usr/bin/env bash
# Builds tervio-cli and runs every test, stage by stage:
#
#   scripts/test.sh              # every stage, in this order
#   scripts/test.sh release fuzz # only the stages named
#
# format:     the C++ sources against .clang-format (clang-format-14 --dry-run -Werror)
# release:    the static x86-64 program (the one the release archive carries) and its tests:
#             unit, black-box, end-to-end against the local stand-in, completion in real shells
# deb:        the dynamic form (it opens the system's libcurl) built with CMake's default
#             generator, and its Debian package checked
# sanitizers: the suite of the dynamic form under AddressSanitizer and UndefinedBehaviorSanitizer,
#             built with clang and libFuzzer's instrumentation, so that the fuzz stage reuses it
# fuzz:       every libFuzzer target of the sanitizer build for 15 s
# arm64:      the static arm64 program and its tests under qemu
# windows:    the mingw-w64 build and its tests under wine
# archives:   scripts/release.sh on the programs of the stages above (archives, rpm packages,
#             install.sh, the image's two tags, bill of materials, signed checksums, image
#             digests, signed provenance statement), and all of it checked
# ci:         the CI integrations (tests/ci) with the static x86-64 program: install.sh under
#             dash, bash and busybox sh against a release folder on loopback (and the archives
#             stage's own), action.yml validated and run step by step, the GitLab component
#             under gitlab-ci-local, both against the local stand-in
# readme:     every shell block of README.md run as a new user would, in a copy of the checkout
#             (with the release archives when the archives stage made them)
#
# Installs the Debian packages it needs when they are missing. Each stage prints its time, and a
# table of all of them closes the run. Compilations are cached by ccache (keyed by the hash of
# each unit's inputs), cross-built and source-built libraries by their own scripts. A stage whose
# cross toolchain, qemu or wine cannot be installed is skipped with one line saying so.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

# -Werror is left out of ccache's key: a unit compiled without warnings under it is the same
# object without it, so the readme stage's build of the README's commands takes what the release
# stage compiled. Only builds that fail on warnings store objects under this key (the readme
# stage reads the cache and writes nothing).
export CCACHE_IGNOREOPTIONS=-Werror

STAGES=(format release deb sanitizers fuzz arm64 windows archives ci readme)
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${STAGES[@]}")
for name in "${selected[@]}"; do
  if [[ " ${STAGES[*]} " != *" $name "* ]]; then
    echo "unknown stage: $name (stages: ${STAGES[*]})" >&2
    exit 2
  fi
done

# Formatting that cannot drift: every tracked C++ source as clang-format-14 would write it.
stage_format() {
  git -C "$TOP" ls-files -z "*.cc" "*.h" "*.cc.in" |
    (cd "$TOP" && xargs -0 clang-format-14 --dry-run -Werror)
  echo "every C++ source is formatted"
}

# The static programs: libcurl from the cached prefix of scripts/static/build-deps.sh, every other
# library from Debian's static archives.
stage_release() {
  local prefix
  prefix=$(platform_prefix linux-x86_64)
  build_platform "$TOP/build-static" linux-x86_64 "$prefix" -DTERVIO_WERROR=ON
  ctest --test-dir "$TOP/build-static" --output-on-failure -j "$TEST_JOBS"
}

# The .deb carries the dynamic form; its behaviour is tested in the sanitizer build, so here the
# program is built (with the default generator, so a plain `cmake -S . -B build` stays working)
# and its package checked. Its own directory: build/ is the Ninja tree of the main job, the
# README and the benchmarks, and CMake refuses to switch a tree's generator.
stage_deb() {
  configure_build "$TOP/build-deb" --default-generator -DCMAKE_BUILD_TYPE=Release \
    -DTERVIO_WERROR=ON -DBUILD_TESTING=OFF
  bash "$TOP/tests/package/package_test.sh" cmake cpack "$TOP/build-deb" "$(project_version)" \
    "$TOP/tests/data/cli/root_help.txt"
}

# One clang tree for both: the suite with ASan and UBSan, and the fuzz targets, whose modules are
# the same units with libFuzzer's coverage instrumentation (TERVIO_FUZZ turns the sanitizers on).
# Its test programs start slowly (shadow memory, the leak check at exit), so each runs as a few
# shards of its cases rather than once per case.
SANITIZER_TREE=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVIO_FUZZ=ON -DTERVIO_WERROR=ON -DTERVIO_TEST_SHARDS=4)

stage_sanitizers() {
  configure_build "$TOP/build-asan" "${SANITIZER_TREE[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$TOP/build-asan" --output-on-failure -j "$TEST_JOBS"
}

# Built already when the sanitizers stage ran first.
stage_fuzz() {
  configure_build "$TOP/build-asan" --target fuzz_all "${SANITIZER_TREE[@]}"
  "$TOP/fuzz/run.sh" "$TOP/build-asan" 15
}

# The unit, black-box and end-to-end tables of the static arm64 program; each test program runs
# as a few shards of its cases, as every start under the emulator is slow.
stage_arm64() {
  local prefix status=0
  prefix=$(platform_prefix linux-arm64) || status=$?
  if [ "$status" -eq 3 ]; then
    echo "arm64 build skipped: the cross toolchain or qemu could not be installed"
    return 0
  fi
  [ "$status" -eq 0 ] || return "$status"
  build_platform "$TOP/build-arm64" linux-arm64 "$prefix" -DTERVIO_WERROR=ON \
    -DTERVIO_TEST_SHARDS=4
  ctest --test-dir "$TOP/build-arm64" --output-on-failure -j "$TEST_JOBS"
}

stage_windows() { "$TOP/scripts/windows/test.sh"; }

# The release of scripts/release.sh, made from the programs built by the stages above (stripped
# and packed as a release strips and packs them), kept in build-dist/ and checked as a user meets
# it (tests/release/release_test.sh): the same bytes when made twice, SHA256SUMS and its
# signature with a throwaway key, the archives, rpm packages and bill of materials against the
# layout, the rpm packages installed into empty roots and rpmlint, the x86-64 program in an
# otherwise empty root running the end-to-end table, the Windows zip's imports and a run under
# wine, and the container image when podman can build it. A platform whose stage built no program
# is left out with one line saying so. Needs root (through sudo otherwise).
stage_archives() {
  local release=(--linux-x86_64 "$TOP/build-static/src/tervio-cli") sudo=()
  if [ -x "$TOP/build-arm64/src/tervio-cli" ]; then
    release+=(--linux-arm64 "$TOP/build-arm64/src/tervio-cli")
  else
    echo "Release: linux-arm64 left out: the arm64 stage built no program"
  fi
  if [ -x "$TOP/build-win/src/tervio-cli.exe" ]; then
    release+=(--windows-x86_64 "$TOP/build-win/src/tervio-cli.exe")
  else
    echo "Release: windows-x86_64 left out: the windows stage built no program"
  fi
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env WINE_ROOT="$TOP/build-win/wine" "$TOP/tests/release/release_test.sh" \
    "$TOP/build-static/tests/e2e/e2e_test" "$TOP/build-dist" "${release[@]}"
}

# The static program (built already when the release stage ran first), and the release of the
# archives stage when there is one, for its install.sh.
stage_ci() {
  local prefix
  prefix=$(platform_prefix linux-x86_64)
  build_platform "$TOP/build-static" linux-x86_64 "$prefix" --target tervio-cli -DTERVIO_WERROR=ON
  "$TOP/tests/ci/ci_test.sh" "$TOP/build-static/src/tervio-cli" "$TOP/build-dist"
}

# Needs root for its private mount namespace (through sudo otherwise).
stage_readme() {
  local sudo=() dist=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  [ ! -d "$TOP/build-dist" ] || dist=("$TOP/build-dist")
  nice "${sudo[@]}" "$TOP/tests/readme/readme_test.sh" "${dist[@]}"
}

started=$(date +%s)
times=()
record() {  # record NAME SECONDS: prints a stage's time and keeps it for the closing table
  times+=("$(printf '%-12s %4dm%02ds' "$1" $(($2 / 60)) $(($2 % 60)))")
  printf '== %s: %dm%02ds\n' "$1" $(($2 / 60)) $(($2 % 60))
}

printf '== packages\n'
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
record packages $(($(date +%s) - started))
for name in "${selected[@]}"; do
  t0=$(date +%s)
  printf '\n== %s\n' "$name"
  "stage_$name"
  record "$name" $(($(date +%s) - t0))
done

printf '\n== stage times\n'
printf '%s\n' "${times[@]}"
total=$(($(date +%s) - started))
printf '%-12s %4dm%02ds\n' total $((total / 60)) $((total % 60))
