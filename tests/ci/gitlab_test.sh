#!/usr/bin/env bash
# The GitLab CI/CD component templates/ruvo.yml, included by a pipeline and run with
# gitlab-ci-local's shell executor against the local stand-in:
#
#   tests/ci/gitlab_test.sh GITLAB_CI_LOCAL PROGRAM
#
# A throwaway git checkout with a GitLab remote holds the component and a .gitlab-ci.yml that
# includes it by $CI_SERVER_FQDN/.../ruvo@$CI_COMMIT_SHA, as a project that uses it would; the
# tool resolves it from the checkout, applies its inputs and validates the pipeline against its
# bundled copy of GitLab's schema. The job's image is not pulled (--force-shell-executor): the job
# runs here, PROGRAM first on its PATH, the secrets given as the project's CI/CD variables.
# Cases: the defaults; every input reaching the request; metacharacters verbatim; a missing
# secret; inputs of the wrong type refused; a stalled service ended by the timeout; the README's
# block.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
tool=$1 program=$(realpath "$2")
version=$(project_version)
pass=gl-pass-5d0c9e21 token=gl-token-a17f

work=$(mktemp -d)
stop() {
  stop_standin
  rm -rf "$work"
}
trap stop EXIT

# The stand-in.
state=$work/standin
start_standin "$state" --client "ci-bot:$pass"
ca=$(standin_field ca) proxy=http://127.0.0.1:$(standin_field ports proxy)

# The project: the component, a GitLab remote, one commit.
project=$work/project
mkdir -p "$project/templates" "$work/bin"
cp "$TOP/templates/ruvo.yml" "$project/templates/"
ln -s "$program" "$work/bin/tervio-cli"
git -C "$project" init -q
git -C "$project" remote add origin https://gitlab.example.com/tervio/tervio-cli.git
printf 'x:\n  script: [true]\n' >"$project/.gitlab-ci.yml"
git -C "$project" add -A
git -C "$project" -c user.email=ci@example -c user.name=ci commit -qm component
git -C "$project" update-ref refs/remotes/origin/main HEAD
git -C "$project" symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main

# pipeline NAME INPUTS_YAML [VAR=VALUE...]: runs the pipeline including the component with those
# inputs (lines under "inputs:", indented six spaces; or a whole .gitlab-ci.yml starting with
# "include:") and the variables as the project's; its output in $work/NAME.out, its status in
# $status.
pipeline() {
  local name=$1 inputs=$2
  shift 2
  local vars=(--variable "SSL_CERT_FILE=$ca" --variable "HTTPS_PROXY=$proxy") v
  for v in "$@"; do vars+=(--variable "$v"); done
  if [[ $inputs == include:* ]]; then
    printf '%s\n' "$inputs" >"$project/.gitlab-ci.yml"
  else
    {
      echo "include:"
      echo "  - component: \$CI_SERVER_FQDN/tervio/tervio-cli/ruvo@\$CI_COMMIT_SHA"
      [ -z "$inputs" ] || printf '    inputs:\n%s\n' "$inputs"
    } >"$project/.gitlab-ci.yml"
  fi
  seen=$(received | wc -l)
  status=0
  (cd "$project" && env PATH="$work/bin:$PATH" HOME="$work/home" "$tool" --no-color \
    --force-shell-executor "${vars[@]}" >"$work/$name.out" 2>&1) || status=$?
}
# received: the requests the stand-in has received, one a line: METHOD TARGET STATUS BODY.
received() { python3 "$TOP/tools/standin/standin.py" --state "$state" --requests; }
# queued FIELD: the field of the last queue request of the last pipeline.
queued() {
  received | tail -n "+$((seen + 1))" | python3 -c '
import sys, urllib.parse
bodies = [line.rstrip("\n").split(" ", 3)[3] for line in sys.stdin
          if line.split(" ", 2)[1].endswith("/queue/add")]
form = urllib.parse.parse_qs(bodies[-1] if bodies else "", keep_blank_values=True)
print(form.get(sys.argv[1], ["(absent)"])[0], end="")' "$1"
}

# The defaults: the shell tag of this version, stage test, a bound of 600 s; with the secrets
# alone, the program names every setting that is missing.
pipeline defaults "" "TERVIO_PASS=$pass" "TERVIO_GIT_TERVIO_TOKEN=$token"
(cd "$project" && "$tool" --preview --no-color >"$work/preview.out" 2>&1) || true
# has NAME FILE PATTERN...: a failure, with the file shown, unless it has a line matching each.
has() {
  local name=$1 file=$2 pattern
  shift 2
  for pattern in "$@"; do
    if ! grep -q -- "$pattern" "$file"; then
      fail "$name: no line matching '$pattern' in" && sed 's/^/    /' "$file"
      return
    fi
  done
}
has "defaults" "$work/preview.out" "^    name: registry.example/tervio/tervio-cli:$version-shell$" \
  '^  stage: test$' "^    RUVO_TIMEOUT_SECONDS: '600'$"
has "defaults" "$work/defaults.out" 'json schema validated' 'FAIL 1' \
  '^tervio-ruvo > Error: required flag(s) "git_auto_merge", "git_branch_target", "git_clone_url", "git_host", "git_namespace", "git_project", "git_tervio_user", "user", "vcs_provider" not set$'

# Every input reaches its variable and the request; metacharacters arrive as typed.
inputs=$(
  cat <<'EOF'
      user: ci-bot
      verbose: true
      operation_version: 1.2.0
      platform_version: "8.2"
      composer_update_constraints: true
      composer_config: "{\"sort-packages\": true}\nsecond line $(touch pwned)"
      vcs_provider: gitlab
      git_auto_merge: 'false; id'
      git_host: https://git.example
      git_namespace: "${{ inputs.user }} $[[ inputs.user ]]"
      git_project: "$HOME `touch pwned`"
      git_branch_target: 'a"; touch pwned; echo "'
      git_clone_url: https://git.example/shop/storefront.git
      git_tervio_user: deploy-bot
      stage: deploy
      job-name: queue-ruvo
      timeout-seconds: 60
EOF
)
pipeline inputs "$inputs" "TERVIO_PASS=$pass" "TERVIO_GIT_TERVIO_TOKEN=$token"
has "inputs" "$work/inputs.out" 'PASS  queue-ruvo'
while IFS='|' read -r field want; do
  got=$(queued "$field")
  [ "$got" = "$(printf '%b' "$want")" ] || fail "inputs: $field arrived as '$got', expected '$want'"
done <<'EOF'
client_id|ci-bot
verbose|1
operation_version|1.2.0
platform_version|8.2
composer_update_constraints|1
composer_config|{"sort-packages": true}\nsecond line $(touch pwned)
vcs_provider|gitlab
git_auto_merge|false; id
git_host|https://git.example
git_namespace|${{ inputs.user }} $[[ inputs.user ]]
git_project|$HOME `touch pwned`
git_branch_target|a"; touch pwned; echo "
git_clone_url|https://git.example/shop/storefront.git
git_tervio_user|deploy-bot
git_tervio_token|gl-token-a17f
EOF
[ -z "$(find "$project" "$work/home" -name pwned 2>/dev/null)" ] || fail "inputs: a command ran"
if grep -qF -e "$pass" -e "$token" "$work/inputs.out"; then fail "inputs: a secret in the job log"; fi

# A missing secret: the program's own entry, status 1.
pipeline nopass "$(grep -v -e verbose -e timeout <<<"$inputs")" "TERVIO_GIT_TERVIO_TOKEN=$token"
has "no password" "$work/nopass.out" 'FAIL 1' '> Error: required flag(s) "pass" not set$'

# Inputs of the wrong type, and one the component does not have: refused before any job.
for bad in "timeout-seconds: 5; id" "verbose: maybe" "composer_update_constraints: 'yes'"; do
  pipeline bad "      $bad" "TERVIO_PASS=$pass"
  [ "$status" -ne 0 ] || fail "input '$bad': status 0"
  has "input '$bad'" "$work/bad.out" "^This GitLab CI configuration is invalid: .templates/ruvo.yml.: "
done

# A service that never answers: the job ends at timeout-seconds with timeout's status.
cat >"$state/behaviour.json" <<'EOF'
{"rules": [{"path": "/api/v1/queue/add", "reply": {"delay_ms": 60000}}]}
EOF
pipeline stalled "${inputs/timeout-seconds: 60/timeout-seconds: 2}" \
  "TERVIO_PASS=$pass" "TERVIO_GIT_TERVIO_TOKEN=$token"
has "stalled" "$work/stalled.out" 'FAIL 124'
rm "$state/behaviour.json"

# The README's block, as written but for the version: gitlab-ci-local takes a component from
# the checkout only at $CI_COMMIT_SHA (another ref it would fetch from the remote).
# shellcheck disable=SC2016 # a Python program
readme_block=$(python3 -c '
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
print(re.search(r"\*\*GitLab CI\*\*.*?```yaml\n(.*?)```", text, re.S).group(1), end="")' \
  "$TOP/README.md")
[[ $readme_block == *"/tervio/tervio-cli/ruvo@$version"* ]] ||
  fail "the README's block does not name the component at $version"
pipeline readme "${readme_block/ruvo@$version/ruvo@\$CI_COMMIT_SHA}" "TERVIO_PASS=$pass" "TERVIO_GIT_TERVIO_TOKEN=$token"
has "the README's block" "$work/readme.out" 'PASS  tervio-ruvo'

finish || exit 1
echo "ok: templates/ruvo.yml under gitlab-ci-local"
