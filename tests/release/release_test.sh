#!/usr/bin/env bash
# The release as scripts/release.sh makes it from already-built programs, checked as a user meets
# it:
#
#   release_test.sh E2E_TEST DIST --linux-x86_64 PROGRAM [--linux-arm64 PROGRAM]
#                   [--windows-x86_64 EXE]
#
# Runs scripts/release.sh on the programs into DIST (kept for the readme stage), and again into a
# second folder with a throwaway minisign key: the two must hold the same bytes, and the signature
# must verify with minisign -Vm and fail on a changed SHA256SUMS, and the same for the provenance
# statement's. Then: SHA256SUMS with sha256sum -c; the archives, rpm packages, bill of materials,
# image digests and provenance statement against the layout and the programs (check_release.py);
# the rpm packages installed into empty roots and rpmlint
# (rpm_test.sh); the x86-64 archive's program in an otherwise empty root running the end-to-end
# tables (root_test.sh, with the end-to-end test program E2E_TEST); the Windows zip
# (windows_zip_test.sh, its wine environment under WINE_ROOT, default a temporary folder); the
# container images (tests/release/image_test.sh) and their digests through a registry
# (registry_test.sh) when there is an image. Then the refusals: an
# unreadable key, and a checkout with changes that are not committed. Needs root.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$TOP/tests/release
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
ensure_packages rpm rpmlint cpio minisign python3-jsonschema file docker-registry
e2e_test=$1 dist=$2
shift 2
programs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(project_version)
root_help=$TOP/tests/data/cli/root_help.txt
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
seconds() { echo $(($(date +%s) - $1)); }
get() {  # get --PLATFORM: the program given for it, if any
  local i
  for ((i = 0; i < ${#programs[@]}; i += 2)); do
    [ "${programs[$i]}" = "$1" ] && echo "${programs[$((i + 1))]}"
  done
  return 0
}

t=$(date +%s)
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
# The two runs side by side: they share no folder, and each is mostly one process at a time.
(logged "$work/a.log" "$TOP/scripts/release.sh" --out "$dist" --optional image "${programs[@]}") &
unsigned=$!
logged "$work/b.log" env TERVIO_RELEASE_KEY="$work/key.sec" "$TOP/scripts/release.sh" \
  --out "$work/b" --optional image "${programs[@]}"
wait "$unsigned"
grep -q '^release: unsigned: ' "$work/a.log" || fail "no line that the release is unsigned"
(cd "$dist" && ls) >"$work/a.files"
(cd "$work/b" && ls --ignore='*.minisig') >"$work/b.files"
cmp -s "$work/a.files" "$work/b.files" ||
  fail "the two runs wrote different files: $(tr '\n' ' ' <"$work/a.files")/ $(tr '\n' ' ' <"$work/b.files")"
while read -r file; do
  cmp -s "$dist/$file" "$work/b/$file" || fail "two runs on the same programs gave two different $file"
done <"$work/a.files"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
# Every file but itself and the provenance statement, which comes after it.
same "the files SHA256SUMS lists" <(grep -vx -e SHA256SUMS -e "tervio-cli-$version.intoto.jsonl" \
  "$work/a.files") <(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS")
echo "Two runs, same bytes, SHA256SUMS: $(seconds "$t")s"

# The signature: good as made, refused once SHA256SUMS changes by one byte.
minisign -Vm "$work/b/SHA256SUMS" -p "$work/key.pub" >/dev/null ||
  fail "minisign -Vm does not verify SHA256SUMS.minisig"
cp "$work/b/SHA256SUMS" "$work/b/SHA256SUMS.minisig" "$work/"
first=$(head -c 1 "$work/SHA256SUMS") other=0
[ "$first" != 0 ] || other=1
sed -i "1s/^./$other/" "$work/SHA256SUMS"
cmp -s "$work/SHA256SUMS" "$work/b/SHA256SUMS" && fail "the changed SHA256SUMS is not changed"
if minisign -Vm "$work/SHA256SUMS" -p "$work/key.pub" >/dev/null 2>&1; then
  fail "minisign -Vm verifies a changed SHA256SUMS"
fi
statement=tervio-cli-$version.intoto.jsonl
minisign -Vm "$work/b/$statement" -p "$work/key.pub" >/dev/null ||
  fail "minisign -Vm does not verify $statement.minisig"
cp "$work/b/$statement" "$work/b/$statement.minisig" "$work/"
sed -i '1s/"_type"/"_typf"/' "$work/$statement"
cmp -s "$work/$statement" "$work/b/$statement" && fail "the changed $statement is not changed"
if minisign -Vm "$work/$statement" -p "$work/key.pub" >/dev/null 2>&1; then
  fail "minisign -Vm verifies a changed $statement"
fi

t=$(date +%s)
python3 "$here/check_release.py" "$dist" "${programs[@]}" || fail "the release's contents"
echo "Contents: $(seconds "$t")s"

t=$(date +%s)
"$here/rpm_test.sh" "$dist" "$version" "$root_help" || fail "the rpm packages"
echo "rpm packages: $(seconds "$t")s"

if [ ! -x "$e2e_test" ]; then
  echo "Empty root: skipped: no end-to-end test program $e2e_test"
elif [ -n "$(get --linux-x86_64)" ]; then
  t=$(date +%s)
  "$here/root_test.sh" "$dist/tervio-cli-$version-linux-x86_64.tar.gz" "$version" "$root_help" \
    "$e2e_test" || fail "the x86-64 archive in an empty root"
  echo "Empty root: $(seconds "$t")s"
fi
if [ -n "$(get --windows-x86_64)" ]; then
  t=$(date +%s)
  "$here/windows_zip_test.sh" "$dist/tervio-cli-$version-windows-x86_64.zip" "$version" \
    "$root_help" "${WINE_ROOT:-$work/wine}" || fail "the Windows zip"
  echo "Windows zip: $(seconds "$t")s"
fi
if [ -e "$dist/tervio-cli-$version-oci.tar" ] && [ -x "$here/image_test.sh" ]; then
  t=$(date +%s)
  # The image holds the archives' (stripped) programs: the test builds it again from them.
  for platform in linux-x86_64 linux-arm64; do
    tar -xzf "$dist/tervio-cli-$version-$platform.tar.gz" -C "$work" \
      "tervio-cli-$version-$platform/tervio-cli"
  done
  "$here/image_test.sh" "$dist/tervio-cli-$version-oci.tar" \
    "$work/tervio-cli-$version-linux-x86_64/tervio-cli" \
    "$work/tervio-cli-$version-linux-arm64/tervio-cli" || fail "the container images"
  echo "Container images: $(seconds "$t")s"
  t=$(date +%s)
  "$here/registry_test.sh" "$dist" "$version" || fail "the image digests through a registry"
  echo "Registry: $(seconds "$t")s"
else
  echo "Container image: skipped: $(grep -h '^release: .*image' "$work/a.log" || echo "no image test")"
fi

# Refusals: one line saying what is missing, and the output folder as it was.
touch "$work/b/marker"
status=0
TERVIO_RELEASE_KEY=$work/no-such-key "$TOP/scripts/release.sh" --out "$work/b" \
  "${programs[@]}" >"$work/refused.log" 2>&1 || status=$?
{ [ "$status" -ne 0 ] && grep -q "^release: cannot read the signing key .*no-such-key" \
  "$work/refused.log"; } || fail "an unreadable key: status $status, $(cat "$work/refused.log")"
git clone -q "$TOP" "$work/clone"
echo "# a change" >>"$work/clone/README.md"
status=0
"$work/clone/scripts/release.sh" --out "$work/b" >"$work/dirty.log" 2>&1 || status=$?
{ [ "$status" -ne 0 ] && grep -q "^release: the checkout has changes that are not committed" \
  "$work/dirty.log"; } || fail "a changed checkout: status $status, $(cat "$work/dirty.log")"
{ [ -e "$work/b/marker" ] && [ -e "$work/b/SHA256SUMS.minisig" ]; } ||
  fail "a refused release changed its output folder"

finish || exit 1
echo "ok: the release"
