#!/usr/bin/env bash
# Runs one shell's completion test in a clean place: an empty environment but for a fresh HOME,
# a PATH with the built program's directory first, and a working directory of files to complete.
#
# Usage: run.sh bash|zsh|fish PROGRAM
#
# The driver (<shell>_test.<ext>) runs in that directory; its standard error must stay empty but
# for lines "case: <name>" that say which case runs. It finds in its environment:
#   PROGRAM         the built tervio-cli (also first on PATH)
#   FAKES           a directory with one directory per broken program, each holding a tervio-cli:
#                   failing (answers, then exits with 1), garbled (no directive line),
#                   noisy-failing (an error on standard error, exit 1), noisy (a line on standard
#                   error, then the real answer); default, no-space, directories (answers with
#                   those directives, which the program itself never sends)
#   files:          a.yaml b.json c.txt "my dir/c.yml" sub/x.toml sub/deep/
#   in HOME:        .cli.yaml my.json mine/
set -eu
shell=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/mine" "$work/files/my dir" "$work/files/sub/deep"
# A configuration file in the home directory makes every request report it on standard error.
# (So does generating a script, a command that runs like any other: the drivers drop that.)
printf 'verbose: true\n' >"$work/home/.cli.yaml"
touch "$work/home/my.json"
touch "$work/files/a.yaml" "$work/files/b.json" "$work/files/c.txt" "$work/files/my dir/c.yml" \
    "$work/files/sub/x.toml"

fake() {
    mkdir -p "$work/fake/$1"
    printf '#!/bin/sh\n%s\n' "$2" >"$work/fake/$1/tervio-cli"
    chmod +x "$work/fake/$1/tervio-cli"
}
fake failing 'printf "ruvo\n:4\n"; exit 1'
fake garbled 'printf "ruvo\n"'
fake noisy-failing 'echo "Error: no home directory" >&2; exit 1'
fake noisy "echo 'Using config file: /somewhere/.cli.yaml' >&2; exec '$program' \"\$@\""
# Directives that the program itself never sends.
fake default 'printf ":0\n"'
fake no-space 'printf "ruvo\tRuns it\n:2\n"'
fake directories 'printf ":16\n"'

case $shell in
bash) driver=(bash --noprofile --norc "$here/bash_test.sh") ;;
zsh) driver=(zsh -f "$here/zsh_test.zsh") ;;
fish) driver=(fish --no-config "$here/fish_test.fish") ;;
*)
    echo "unknown shell: $shell" >&2
    exit 2
    ;;
esac

# The sanitizer build's settings reach the program; nothing else of the caller's environment does.
sanitizer_settings=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -z ${!name-} ]] || sanitizer_settings+=("$name=${!name}")
done

cd "$work/files"
status=0
env -i HOME="$work/home" PATH="$(dirname "$program"):/usr/bin:/bin" LC_ALL=C.UTF-8 \
    TERM=dumb COLUMNS=80 PROGRAM="$program" FAKES="$work/fake" "${sanitizer_settings[@]}" \
    "${driver[@]}" 2>"$work/stderr" || status=$?
# Nothing but the driver's "case: " marks may reach standard error: anything else is what a user
# would see on the screen while completing.
if grep -qv "^case: " "$work/stderr"; then
    echo "FAIL: standard error, after the case it followed:"
    sed 's/^/    /' "$work/stderr"
    status=1
fi
exit "$status"
