#!/usr/bin/env bash
# The shell tag named in a real .gitlab-ci.yml job's `image:` line, run by gitlab-ci-local with
# its docker executor, podman standing in for docker:
#
#   gitlab_image_test.sh SHELL_OCI_TAR VERSION
#
# The job runs as the image's user (65532; --no-umask keeps gitlab-ci-local from making it root,
# as GitLab's runner does not either) in a throwaway git checkout, and queues a run at the local
# stand-in with its settings from the job's variables, the secrets given as variables on the
# command line as a project's masked variables would be. gitlab-ci-local's helper container
# (which hands the build folder to the job's user with chown) is the shell tag itself, as it has
# sh, chown and chmod: its own helper image would come from a registry that cannot be reached
# here. gitlab-ci-local comes from GITLAB_CI_LOCAL (its folder of commands) or tests/ci/npm-tool.sh;
# without it, or without rsync, which it needs, the test says so in one line and passes. Needs
# root (podman's private store).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
# shellcheck source=example_run.sh
. "$TOP/tests/release/example_run.sh"
# shellcheck source=../../scripts/release/image/podman.sh
. "$TOP/scripts/release/image/podman.sh"
archive=$(realpath "$1") version=$2

tools=${GITLAB_CI_LOCAL:-}
if [ -z "$tools" ] && [ -x "$TOP/tests/ci/npm-tool.sh" ]; then
  tools=$("$TOP/tests/ci/npm-tool.sh" gitlab-ci-local 4.70.1) || tools=
fi
if [ -z "$tools" ] || [ ! -x "$tools/gitlab-ci-local" ]; then
  echo "The shell tag under gitlab-ci-local: not run: gitlab-ci-local 4.70.1 is not at hand"
  exit 0
fi
if ! command -v rsync >/dev/null; then
  echo "The shell tag under gitlab-ci-local: not run: rsync, which it needs, is not installed"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tervio-gitlab-image.XXXXXX")
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT
podman_private "$work/podman"
# The docker-compatible command gitlab-ci-local runs: podman with the private store, in a mount
# namespace of its own as the podman function runs it.
cat >"$work/podman-command" <<COMMAND
#!/bin/sh
export CONTAINERS_CONF=$CONTAINERS_CONF CONTAINERS_STORAGE_CONF=$CONTAINERS_STORAGE_CONF
exec unshare --mount --propagation private sh -c \\
  'mount -t tmpfs -o mode=755 tervio-image /var/lib && exec podman --runtime runc "\$@"' sh "\$@"
COMMAND
chmod 755 "$work/podman-command"
image=localhost/tervio-cli:$version-shell
podman load -q -i "$archive" >/dev/null
podman image exists "$image" || fail "podman load named no image $image"

start_standin "$work/standin"

checkout=$work/checkout
mkdir "$checkout"
cp "$(standin_field ca)" "$checkout/standin-ca.pem"
cat >"$checkout/.gitlab-ci.yml" <<YAML
queue-ruvo:
  image: $image
  variables:
    TERVIO_USER: test-user
    TERVIO_VCS_PROVIDER: gitlab
    TERVIO_GIT_AUTO_MERGE: "false"
    TERVIO_GIT_BRANCH_TARGET: main
    TERVIO_GIT_CLONE_URL: https://git.example/shop/storefront.git
    TERVIO_GIT_TERVIO_USER: deploy-bot
    SSL_CERT_FILE: \$CI_PROJECT_DIR/standin-ca.pem
  script:
    - echo "user \$(id -u)"
    - timeout 60 tervio-cli ruvo
YAML
git -C "$checkout" init -q
git -C "$checkout" remote add origin https://gitlab.example/group/project.git
git -C "$checkout" add .
git -C "$checkout" -c user.name=test -c user.email=test@example.invalid commit -qm job
status=0
(cd "$checkout" && "$tools/gitlab-ci-local" --container-executable "$work/podman-command" \
  --helper-image "$image" --no-umask --network host \
  --variable TERVIO_PASS=test-password --variable TERVIO_GIT_TERVIO_TOKEN=example \
  --variable HTTPS_PROXY="http://127.0.0.1:$(standin_field ports proxy)" queue-ruvo) \
  >"$work/out" 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || fail "gitlab-ci-local: exit status $status"
sed -i -E 's|[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} |TIME |' "$work/out"
contains "the job's user" "$work/out" "queue-ruvo > user 65532"
contains "the run's log line" "$work/out" "queue-ruvo > TIME Tervio Quillo trigger requested."
contains "the job's result" "$work/out" " PASS  queue-ruvo"
same_example_requests "the requests the stand-in answered" "$work/standin"

finish || { sed 's/^/    /' "$work/out" && exit 1; }
echo "ok: the shell tag as a .gitlab-ci.yml job's image under gitlab-ci-local"
