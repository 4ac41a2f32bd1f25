#!/usr/bin/env bash
# The image's tags as GitLab's runner uses a job's image, without a container engine: each tag's
# amd64 image unpacked into a folder that becomes the root (chroot), the image's PATH, user
# 65532:65532.
#
#   shell_root_test.sh OCI_TAR SHELL_OCI_TAR
#
# In the shell tag the runner's shell detection (ci-shell-detection.sh, run by `sh -c`) finds a
# shell and runs a job's script on its standard input (ci-job.sh): the preamble's steps work as
# the user, busybox's `timeout` gives 143 on expiry, and `tervio-cli ruvo` queues a run at the
# local stand-in (through its proxy, the service's address being built in) with every setting
# from TERVIO_ variables. The scratch tag, the control, has no `sh` for the detection. Needs
# root (chroot).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$TOP/tests/release
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
# shellcheck source=example_run.sh
. "$TOP/tests/release/example_run.sh"
scratch=$1 shell=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tervio-shell-root.XXXXXX")
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# unpack ARCHIVE ROOT: the amd64 image's layers applied in order into ROOT, owners kept; prints
# the image's PATH.
unpack() {
  python3 - "$1" "$2" <<'PY'
import json, sys, tarfile
with tarfile.open(sys.argv[1]) as archive:
    blob = lambda digest: archive.extractfile("blobs/" + digest.replace(":", "/"))
    index = json.load(blob(json.load(archive.extractfile("index.json"))["manifests"][0]["digest"]))
    entry = next(m for m in index["manifests"] if m["platform"]["architecture"] == "amd64")
    manifest = json.load(blob(entry["digest"]))
    for layer in manifest["layers"]:
        with tarfile.open(fileobj=blob(layer["digest"])) as t:
            t.extractall(sys.argv[2], numeric_owner=True)
    env = json.load(blob(manifest["config"]["digest"]))["config"].get("Env", [])
    print(next(e[5:] for e in env if e.startswith("PATH=")))
PY
}

# as_job ROOT PATH [VAR=VALUE...] WORDS...: WORDS run in ROOT as the image's user with the
# image's PATH and the variables given, as a container runtime starts a job's command.
as_job() {
  local root=$1 path=$2 variables=()
  shift 2
  while [[ $1 == *=* ]]; do
    variables+=("$1")
    shift
  done
  env -i PATH="$path" HOME=/home/nonroot CI_BUILDS_DIR=/builds "${variables[@]}" \
    "$chroot" --userspec=65532:65532 "$root" "$@"
}
chroot=$(command -v chroot)
detect=$(cat "$here/ci-shell-detection.sh")

# The control: nothing in the scratch tag runs the detection.
mkdir "$work/scratch"
path=$(unpack "$scratch" "$work/scratch")
status=0
as_job "$work/scratch" "$path" sh -c "$detect" </dev/null >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 127 ] || ! grep -q "failed to run command 'sh'" "$work/out"; then
  fail "the scratch tag ran the shell detection: status $status, $(cat "$work/out")"
fi

mkdir "$work/shell"
path=$(unpack "$shell" "$work/shell")
[ "$path" = /usr/local/bin:/busybox ] || fail "the shell tag's PATH is $path"
# The build folder is a volume the runner mounts, writable by the job's user.
mkdir -m 1777 "$work/shell/builds"

start_standin "$work/standin"
status=0
as_job "$work/shell" "$path" STANDIN_CA="$(cat "$(standin_field ca)")" \
  HTTPS_PROXY="http://127.0.0.1:$(standin_field ports proxy)" TERVIO_USER=test-user \
  TERVIO_PASS=test-password TERVIO_VCS_PROVIDER=gitlab TERVIO_GIT_AUTO_MERGE=false \
  TERVIO_GIT_BRANCH_TARGET=main TERVIO_GIT_CLONE_URL=https://git.example/shop/storefront.git \
  TERVIO_GIT_TERVIO_USER=deploy-bot TERVIO_GIT_TERVIO_TOKEN=example \
  sh -c "$detect" <"$here/ci-job.sh" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "the job in the shell tag: exit status $status"
same "the job in the shell tag: standard output" <(
  echo 'user 65532:65532 in /builds/group/project, shell /bin/sh'
  echo 'timeout on expiry: 143'
  echo 'ruvo: 0') "$work/out"
# The log line's time varies; its form does not.
sed -i -E 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} |TIME |' "$work/err"
# busybox's sh says how the command that timeout ended died.
same "the job in the shell tag: standard error" <(echo Terminated
  echo 'TIME Tervio Quillo trigger requested.') "$work/err"
same_example_requests "the requests the stand-in answered" "$work/standin"
[ "$(stat -c '%u %a' "$work/shell/builds/group/project.tmp/STANDIN_CA")" = "65532 600" ] ||
  fail "the job's file variable is not the user's alone"

finish || exit 1
echo "ok: the shell tag runs a GitLab job's detection and script as 65532; the scratch tag cannot"
