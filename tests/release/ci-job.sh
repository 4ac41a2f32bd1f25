# shellcheck shell=sh
# A CI job's script as GitLab's runner feeds it to the shell it found (ci-shell-detection.sh):
# the preamble's steps (the build folder, a file variable written beside it and made private,
# the user), the status busybox's `timeout` gives an expired command, then the run, its
# settings from TERVIO_ variables. Prints what each step saw.
set -e
project=$CI_BUILDS_DIR/group/project
mkdir -p "$project" "$project.tmp"
cd "$project"
printf '%s\n' "$STANDIN_CA" >"$project.tmp/STANDIN_CA"
chmod 600 "$project.tmp/STANDIN_CA"
export SSL_CERT_FILE="$project.tmp/STANDIN_CA"
echo "user $(id -u):$(id -g) in $(pwd), shell $0"
status=0
timeout 1 sleep 5 || status=$?
echo "timeout on expiry: $status"
status=0
tervio-cli ruvo || status=$?
echo "ruvo: $status"
