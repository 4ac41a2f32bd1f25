#!/usr/bin/env bash
# The Windows zip as a user meets it: unpacked, its program imports only DLLs that every Windows
# has, and runs from the unpacked folder under wine (in the private wine environment of
# scripts/windows/wine-env.sh), printing its version and help screens.
#
#   windows_zip_test.sh ZIP VERSION ROOT_HELP WINE_ROOT
#     ROOT_HELP  the expected `tervio-cli --help` screen
#     WINE_ROOT  the folder of the wine environment (a build's wine/ folder can be reused)
set -euo pipefail
zip=$1 version=$2 root_help=$3 wine_root=$4
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$zip" "$work/unpacked"
exe=$work/unpacked/tervio-cli-$version-windows-x86_64/tervio-cli.exe
[ -f "$exe" ] || { echo "FAIL: no tervio-cli-$version-windows-x86_64/tervio-cli.exe in $zip"; exit 1; }

# The DLLs of the Windows system itself (lower case). The C and C++ runtimes, winpthread and every
# library must be linked in: a DLL of theirs would be missing on a user's machine.
allowed=" advapi32.dll bcrypt.dll crypt32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
  shell32.dll user32.dll userenv.dll ws2_32.dll iphlpapi.dll secur32.dll normaliz.dll
  wldap32.dll rpcrt4.dll shlwapi.dll gdi32.dll "
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/imports"
[ -s "$work/imports" ] || fail "objdump -p shows no imported DLL"
while read -r dll; do
  lower=$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')
  case "$allowed" in
    *" $lower "*) ;;
    *) fail "the program imports $dll, which is not a DLL of every Windows" ;;
  esac
done <"$work/imports"

# shellcheck source=../../scripts/windows/wine-env.sh
. "$TOP/scripts/windows/wine-env.sh" "$wine_root"
trap 'tervio_wine_stop; rm -rf "$work"' EXIT
mkdir -p "$work/home"
# run NAME EXPECTED_FILE WORDS...: standard output as expected, standard error empty, status 0.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  (cd "$(dirname "$exe")" && wine ./tervio-cli.exe "$@") \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  same "$name: standard output" "$expected" "$work/out"
  same "$name: standard error" /dev/null "$work/err"
}
printf 'tervio-cli version %s\n' "$version" >"$work/version"
run "--version" "$work/version" --version
run "--help" "$root_help" --help

finish || exit 1
echo "ok: $(basename "$zip"): imports $(tr '\n' ' ' <"$work/imports")and runs under wine"
