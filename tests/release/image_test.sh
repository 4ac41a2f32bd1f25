#!/usr/bin/env bash
# The container image archives of scripts/release/image.sh, checked as a user meets them:
#
#   image_test.sh OCI_TAR LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM
#
# OCI_TAR (tervio-cli-VERSION-oci.tar, the tag VERSION) and the shell tag's archive beside it, with
# busybox's source files, were built from the two programs at this commit (release_test.sh's two
# runs of the release show that two builds give the same bytes). The test reads each index with
# `skopeo inspect --raw` and each image's configuration and files (tests/release/image_check.py);
# then runs the amd64 images with podman (runc, a read-only root, the host's network): `--version`,
# `help`, the process's user, and a `ruvo` run that the local stand-in queues, its CA mounted
# read-only and named by SSL_CERT_FILE, the secrets passed with -e, settings read from the home's
# configuration file; the shell tag's own command, and GitLab's shell detection running a command in
# it, which the scratch tag refuses; the shell tag as a GitLab job meets it in an unpacked root
# (shell_root_test.sh) and named in a .gitlab-ci.yml job run by gitlab-ci-local
# (gitlab_image_test.sh); and runs the arm64 image's program, taken out of its layer, under
# qemu-aarch64-static (skipped with a line when qemu is missing). podman works in a private store
# under a temporary folder, removed at the end.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=../../scripts/release/image/podman.sh
. "$TOP/scripts/release/image/podman.sh"
# shellcheck source=example_run.sh
. "$TOP/tests/release/example_run.sh"
archive=$(realpath "$1") x86_64=$(realpath "$2") arm64=$(realpath "$3")
shell_archive=${archive%-oci.tar}-shell-oci.tar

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
podman_private "$work/podman"
mkdir "$work/inspect"
for tag in scratch shell; do
  file=$archive
  [ "$tag" = scratch ] || file=$shell_archive
  skopeo inspect --raw "oci-archive:$file" >"$work/inspect/$tag.index.json"
  for arch in amd64 arm64; do
    skopeo --override-arch "$arch" inspect --config "oci-archive:$file" \
      >"$work/inspect/$tag.config-$arch.json"
  done
done
"$TOP/scripts/release/notices.sh" linux >"$work/notices"
logged "$work/busybox.log" "$TOP/scripts/release/image/busybox.sh" "$work/busybox"
python3 "$TOP/tests/release/image_check.py" --archive "$archive" --shell-archive "$shell_archive" \
  --inspect "$work/inspect" --version "$version" --revision "$(git -C "$TOP" rev-parse HEAD)" \
  --epoch "$epoch" --top "$TOP" --amd64 "$x86_64" --arm64 "$arm64" --notices "$work/notices" \
  --busybox "$work/busybox" --write-arm64 "$work/arm64-tervio-cli" ||
  fail "the indexes, configurations and files"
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
same_example_requests "ruvo: the requests the stand-in answered" "$work/standin"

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

# The shell tag: its own command shows the help; GitLab's shell detection, given as the command,
# finds a shell that runs what it reads. The scratch tag takes those words as the program's and
# refuses them.
shell_image=localhost/tervio-cli-image-test:amd64-shell
skopeo copy --quiet --override-arch amd64 "oci-archive:$shell_archive" \
  "containers-storage:$shell_image"
check "the shell tag's command" "$TOP/tests/data/cli/root_help.txt" /dev/null \
  "$shell_image"
detect=$(cat "$TOP/tests/release/ci-shell-detection.sh")
status=0
# shellcheck disable=SC2016 # the text is the job's script, expanded in the image
echo 'echo "$(id -u) $0 $(tervio-cli --version)"' |
  run_image -i "$shell_image" sh -c "$detect" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "the shell detection in the shell tag: exit status $status"
same "the shell detection in the shell tag: standard output" \
  <(echo "65532 /bin/sh tervio-cli version $version") "$work/out"
same "the shell detection in the shell tag: standard error" /dev/null "$work/err"
status=0
run_image "$image" sh -c "$detect" >"$work/out" 2>&1 </dev/null || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'unknown command "sh"' "$work/out"; then
  fail "the shell detection in the scratch tag: status $status, $(cat "$work/out")"
fi
echo "The amd64 images under podman: $(seconds "$t")s"

t=$(date +%s)
"$TOP/tests/release/shell_root_test.sh" "$archive" "$shell_archive" ||
  fail "the tags in an unpacked root"
echo "The tags in an unpacked root: $(seconds "$t")s"
t=$(date +%s)
"$TOP/tests/release/gitlab_image_test.sh" "$shell_archive" "$version" ||
  fail "the shell tag under gitlab-ci-local"
echo "The shell tag under gitlab-ci-local: $(seconds "$t")s"

if command -v qemu-aarch64-static >/dev/null; then
  qemu-aarch64-static "$work/arm64-tervio-cli" --version >"$work/out" 2>"$work/err" ||
    fail "the arm64 image's program under qemu: exit status $?"
  same "arm64 --version: standard output" "$work/version" "$work/out"
  same "arm64 --version: standard error" /dev/null "$work/err"
else
  echo "The arm64 image's program not run: qemu-aarch64-static is not installed"
fi

finish || exit 1
echo "ok: $(basename "$archive") and $(basename "$shell_archive"): the indexes, the images'" \
  "files, the amd64 images under podman and as a GitLab job's image"
