#!/usr/bin/env bash
# Checks the launcher under wine, copied under the name the graphical-shell tests give it:
#
#   check-launcher.sh WINE_ROOT LAUNCHER PROGRAM
#
# PROGRAM is https_probe: the launcher must hand it its words, let its output through and return
# its status; without words or with a program that does not exist it must say so.
# Prints one line per check; exit status 0 when all pass.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: check-launcher.sh WINE_ROOT LAUNCHER PROGRAM" >&2 && exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/windows/wine-env.sh
. "$here/../../scripts/windows/wine-env.sh" "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/explorer.exe"
explorer=$work/explorer.exe
program=$(winepath -w "$3")

# shellcheck source=check.sh
. "$here/check.sh"

set +e
check "words, output and status handed on" "ssl http2 libz|0" \
  "$(wine "$explorer" "$program" --features)|$?"
check "program status handed on" "usage: https_probe --features | URL|2" \
  "$(wine "$explorer" "$program" 2>&1)|$?"
check "no program named" "usage: launcher PROGRAM [ARGS...]|2" "$(wine "$explorer" 2>&1)|$?"
check "program missing" "launcher: cannot start no-such-program.exe (error 2)|127" \
  "$(wine "$explorer" no-such-program.exe 2>&1)|$?"
exit "$failed"
