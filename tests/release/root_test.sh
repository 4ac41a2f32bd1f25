#!/usr/bin/env bash
# A Linux archive's program in an otherwise empty root (tests/release/in-root.sh: the program,
# /etc/hosts, /etc/resolv.conf and the stand-in's CA at Fedora's bundle path, no trust variable),
# as in a container image with nothing installed: its version and help screens, then the whole
# end-to-end table and secret audit against the local stand-in. Needs root (a mount namespace).
#
#   root_test.sh ARCHIVE VERSION ROOT_HELP E2E_TEST
#     ROOT_HELP  the expected `tervio-cli --help` screen
#     E2E_TEST   the end-to-end test program of a build (any build of this checkout for this host)
set -euo pipefail
archive=$1 version=$2 root_help=$3 e2e_test=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

mkdir "$work/unpacked" "$work/mount" "$work/home"
tar -xzf "$archive" -C "$work/unpacked"
program=$(echo "$work"/unpacked/tervio-cli-"$version"-linux-*/tervio-cli)
[ -f "$program" ] || { echo "FAIL: no tervio-cli-$version-linux-*/tervio-cli in $archive"; exit 1; }
# The launcher the tests run in place of the built program.
cat >"$work/launch" <<LAUNCH
#!/bin/sh
exec "$here/in-root.sh" "$work/mount" "$program" "\$@"
LAUNCH
chmod +x "$work/launch"

# run NAME EXPECTED_FILE WORDS...: standard output as expected, standard error empty, status 0.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  (cd "$work/home" && env -i HOME="$work/home" PATH=/usr/bin:/bin "$work/launch" "$@") \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  same "$name: standard output" "$expected" "$work/out"
  same "$name: standard error" /dev/null "$work/err"
}
printf 'tervio-cli version %s\n' "$version" >"$work/version"
run "--version" "$work/version" --version
run "--help" "$root_help" --help

# The end-to-end table and the secret audit, in four shards side by side (much of a row's time
# is spent waiting on the stand-in); not the rows that wait out the program's time limits, which
# owe nothing to the root (the release stage runs them).
shards=4
pids=()
for ((shard = 0; shard < shards; shard++)); do
  TERVIO_TEST_PROGRAM="$work/launch" GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    "$e2e_test" --gtest_brief=1 --gtest_filter='-HandshakeLimit/*' >"$work/e2e-$shard.log" 2>&1 &
  pids+=($!)
done
for ((shard = 0; shard < shards; shard++)); do
  if ! wait "${pids[$shard]}"; then
    fail "the end-to-end tests in the root (shard $shard of $shards):"
    sed 's/^/    /' "$work/e2e-$shard.log"
  fi
done

finish || exit 1
echo "ok: $(basename "$archive"): screens and end-to-end tables in an empty root"
