#!/usr/bin/env bash
# The container image archive of scripts/release/image.sh, checked as a user meets it:
#
#   image_test.sh OCI_TAR LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM
#
# OCI_TAR was built from the two programs at this commit. The test builds it once more and
# compares the bytes; reads the index with `skopeo inspect --raw` and each image's configuration
# and files (tests/release/image_check.py); then runs the amd64 image with podman (runc, a
# read-only root, the host's network): `--version`, `help`, the process's user, and a `ruvo` run
# that the local stand-in queues, its CA mounted read-only and named by SSL_CERT_FILE, the
# secrets passed with -e, settings read from the home's configuration file; and runs the arm64
# image's program, taken out of its layer, under qemu-aarch64-static (skipped with a line when
# qemu is missing). podman works in a private store under a temporary folder, removed at the end.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=../../scripts/release/image/podman.sh
. "$TOP/scripts/release/image/podman.sh"
archive=$(realpath "$1") x86_64=$(realpath "$2") arm64=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/tervio-image-test.XXXXXX")
cleanup() {
  stop_standin
  if [ -n "${CONTAINERS_CONF:-}" ]; then
    podman rm -f -t 0 tervio-cli-image-test >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
version=$(project_version)
epoch=$(source_date_epoch)
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
seconds() { echo $(($(date +%s) - $1)); }

t=$(date +%s)
"$TOP/scripts/release/image.sh" "$work/again" "$version" "$x86_64" "$arm64" >/dev/null
cmp -s "$archive" "$work/again/tervio-cli-$version-oci.tar" ||
  fail "building the image twice from the same programs gave two different archives"
echo "Building again: $(seconds "$t")s"

t=$(date +%s)
podman_private "$work/podman"
skopeo inspect --raw "oci-archive:$archive" >"$work/index.json"
for arch in amd64 arm64; do
  skopeo --override-arch "$arch" inspect --config "oci-archive:$archive" >"$work/config-$arch.json"
done
"$TOP/scripts/release/notices.sh" linux >"$work/notices"
python3 "$TOP/tests/release/image_check.py" --archive "$archive" --index "$work/index.json" \
  --version "$version" --revision "$(git -C "$TOP" rev-parse HEAD)" --epoch "$epoch" \
  --top "$TOP" --amd64 "$x86_64" --arm64 "$arm64" --config-amd64 "$work/config-amd64.json" \
  --config-arm64 "$work/config-arm64.json" --notices "$work/notices" \
  --write-arm64 "$work/arm64-tervio-cli" || fail "the index, configurations and files"
echo "Index, configurations, files: $(seconds "$t")s"

# The amd64 image, as a CI job runs it.
t=$(date +%s)
image=localhost/tervio-cli-image-test:amd64
skopeo copy --quiet --override-arch amd64 "oci-archive:$archive" "containers-storage:$image"
run_image() { podman run --rm --network host --read-only "$@"; }
# check NAME EXPECTED_OUT EXPECTED_ERR [PODMAN ARGS...] IMAGE WORDS...: status 0 and both streams
# exactly as expected.
check() {
  local name=$1 out=$2 err=$3 status=0
  shift 3
  run_image "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  same "$name: standard output" "$out" "$work/out"
  same "$name: standard error" "$err" "$work/err"
}
printf 'tervio-cli version %s\n' "$version" >"$work/version"
check "--version" "$work/version" /dev/null "$image" --version
check "help" "$TOP/tests/data/cli/root_help_no_version.txt" /dev/null "$image" help

# A run against the stand-in through its proxy, as the service's address is built in. Settings
# come from the flags, the environment and /home/nonroot/.cli.yaml, which is found only when
# HOME is the user's home.
start_standin "$work/standin"
cp "$(standin_field ca)" "$work/ca.pem"
printf '%s\n' 'vcs_provider: gitlab' 'git_tervio_user: deploy-bot' >"$work/cli.yaml"
chmod 644 "$work/ca.pem" "$work/cli.yaml"
mounts=(-v "$work/ca.pem:/etc/ssl/standin-ca.pem:ro" -e SSL_CERT_FILE=/etc/ssl/standin-ca.pem
  -v "$work/cli.yaml:/home/nonroot/.cli.yaml:ro")
proxy=http://127.0.0.1:$(standin_field ports proxy)
status=0
TERVIO_PASS=test-password TERVIO_GIT_TERVIO_TOKEN=example run_image "${mounts[@]}" \
  -e HTTPS_PROXY="$proxy" -e TERVIO_PASS -e TERVIO_GIT_TERVIO_TOKEN "$image" \
  ruvo -u test-user -m false -b main -c https://git.example/shop/storefront.git \
  >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "ruvo: exit status $status"
same "ruvo: standard output" /dev/null "$work/out"
# The log line's time varies; its form does not.
sed -i -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} |TIME |' "$work/err"
same "ruvo: standard error" <(echo 'Using config file: /home/nonroot/.cli.yaml'
  echo 'TIME Tervio Quillo trigger requested.') "$work/err"
python3 "$TOP/tools/standin/standin.py" --state "$work/standin" --requests >"$work/requests"
same "ruvo: the requests the stand-in answered" <(
  echo "POST /api/v1/oauth/token 200 (not shown)"
  printf '%s' "POST /api/v1/queue/add 200 client_id=test-user&composer_config=&git_auto_merge=false&" \
    "git_branch_target=main&git_clone_url=https%3A%2F%2Fgit.example%2Fshop%2Fstorefront.git&" \
    "git_host=https%3A%2F%2Fgit.example&git_namespace=shop&git_project=storefront&" \
    "git_tervio_token=example&git_tervio_user=deploy-bot&grant_type=client_credentials&" \
    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab"
  echo) "$work/requests"

# The process's user: a run held by the stand-in's silent listener, read from the host's /proc.
run_image -d --name tervio-cli-image-test -e TERVIO_PASS=x -e TERVIO_GIT_TERVIO_TOKEN=x \
  -e HTTPS_PROXY=http://127.0.0.1:"$(standin_field ports silent)" "$image" \
  ruvo -u u -g gitlab -m false -b main -c https://git.example/a/b.git -a bot >/dev/null
pid=$(podman inspect --format '{{.State.Pid}}' tervio-cli-image-test 2>&1) || true
ids=$(awk '/^Uid:|^Gid:/ { printf "%s %s %s %s %s\n", $1, $2, $3, $4, $5 }' \
  "/proc/${pid:-0}/status" 2>&1) || ids="no process: $pid"
same "the process's user and group" <(printf '%s\n' 'Uid: 65532 65532 65532 65532' \
  'Gid: 65532 65532 65532 65532') <(echo "$ids")
podman rm -f -t 0 tervio-cli-image-test >/dev/null
echo "The amd64 image under podman: $(seconds "$t")s"

if command -v qemu-aarch64-static >/dev/null; then
  qemu-aarch64-static "$work/arm64-tervio-cli" --version >"$work/out" 2>"$work/err" ||
    fail "the arm64 image's program under qemu: exit status $?"
  same "arm64 --version: standard output" "$work/version" "$work/out"
  same "arm64 --version: standard error" /dev/null "$work/err"
else
  echo "The arm64 image's program not run: qemu-aarch64-static is not installed"
fi

finish || exit 1
echo "ok: $(basename "$archive"): the index, both images' files, the amd64 image under podman"
