#!/usr/bin/env bash
# The CI integrations, each as its CI system or a runner drives it, on loopback:
#
#   tests/ci/ci_test.sh PROGRAM [DIST]
#
# - install.sh: under dash, bash and busybox sh against a release folder of PROGRAM served on
#   127.0.0.1 (installer_test.sh), and DIST's own install.sh when DIST (a folder of
#   scripts/release.sh) is given;
# - action.yml: validated by @action-validator/cli (and the workflows the README and
#   doc/github.md show), its run steps by shellcheck, and run step by step by the harness of
#   composite.py against the release folder and the stand-in, the README's step too
#   (action_test.py);
# - templates/ruvo.yml: run by gitlab-ci-local with the shell executor, the README's block too
#   (gitlab_test.sh).
# PROGRAM is the static x86-64 program. The Debian packages are installed when missing, leaving
# installed ones as they are; the npm tools, pinned, into a cache folder of their own
# (npm-tool.sh). A part whose tool cannot be had says so in one line and the others run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(cd "$here/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
program=$1 dist=${2:-}
[ -x "$program" ] || { echo "ci: no program $program" >&2 && exit 1; }
[ -z "$dist" ] || [ -e "$dist/install.sh" ] || dist=

# Missing packages only, as every set-up script installs them; one that cannot be had keeps no
# other out.
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
packages=(dash busybox-static shellcheck rsync minisign python3-yaml curl wget unzip)
command -v npm >/dev/null || packages+=(npm)
if ! ensure_packages "${packages[@]}"; then
  for package in "${packages[@]}"; do
    ensure_packages "$package" || echo "ci: could not install $package: the parts that need it say so"
  done
fi

t=$(date +%s)
lacking=()
for tool in dash shellcheck minisign curl wget unzip; do
  command -v "$tool" >/dev/null || lacking+=("$tool")
done
if [ ${#lacking[@]} -gt 0 ]; then
  echo "install.sh: not tested: ${lacking[*]} could not be installed"
else
  "$here/installer_test.sh" "$program" "$dist" || fail "install.sh"
fi
echo "install.sh: $(($(date +%s) - t))s"

t=$(date +%s)
# The run steps' scripts, as bash reads them.
steps=$(mktemp -d)
python3 - "$TOP/action.yml" "$steps" <<'EOF' || fail "action.yml: shellcheck of its run steps"
import os, subprocess, sys, yaml
steps = yaml.safe_load(open(sys.argv[1]))["runs"]["steps"]
status = 0
for number, step in enumerate(steps):
    if "run" in step:
        path = os.path.join(sys.argv[2], "step%d.sh" % number)
        open(path, "w").write("#!/usr/bin/env bash\n" + step["run"])
        status |= subprocess.run(["shellcheck", path]).returncode
sys.exit(status)
EOF
rm -rf "$steps"
if validator=$("$here/npm-tool.sh" @action-validator/cli 0.6.0); then
  "$validator/action-validator" "$TOP/action.yml" || fail "action.yml: action-validator"
  # The workflows the README and doc/github.md show.
  flows=$(mktemp -d)
  python3 "$here/doc_workflows.py" "$flows"
  for flow in "$flows"/*.yml; do
    "$validator/action-validator" "$flow" || fail "the workflow of $(basename "$flow" .yml)"
  done
  rm -rf "$flows"
else
  echo "action.yml: not validated: @action-validator/cli 0.6.0 could not be installed"
fi
(cd "$here" && python3 action_test.py "$program") || fail "action.yml"
echo "action.yml: $(($(date +%s) - t))s"

t=$(date +%s)
if ! command -v rsync >/dev/null; then
  echo "templates/ruvo.yml: not run: gitlab-ci-local needs rsync, which could not be installed"
elif runner=$("$here/npm-tool.sh" gitlab-ci-local 4.70.1); then
  "$here/gitlab_test.sh" "$runner/gitlab-ci-local" "$program" || fail "templates/ruvo.yml"
else
  echo "templates/ruvo.yml: not run: gitlab-ci-local 4.70.1 could not be installed"
fi
echo "templates/ruvo.yml: $(($(date +%s) - t))s"

finish || exit 1
echo "ok: the CI integrations"
