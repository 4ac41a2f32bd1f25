#!/usr/bin/env bash
# The release's install.sh against a release folder served on 127.0.0.1, under dash and busybox
# sh (and bash), as a runner meets it:
#
#   tests/ci/installer_test.sh PROGRAM [DIST]
#
# PROGRAM is the static x86-64 program; the folder holds it packed as the release's archive,
# stand-ins for the arm64 and Windows archives, SHA256SUMS and the install.sh that
# scripts/release/installer.py writes. Each case checks the exit status, that a failure is one
# line on standard error, and what the install folder holds afterwards (the program, or nothing).
# With DIST, a folder of scripts/release.sh, its own install.sh installs its x86-64 program too.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
program=$(realpath "$1")
dist=${2:-}
version=9.8.7

work=$(mktemp -d)
chmod 755 "$work"
server_pid=
stop() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap stop EXIT

# The release folder, and a server for it.
mkdir "$work/state" "$work/bin"
exec 7> >(python3 "$TOP/tests/ci/serve.py" "$work/release" "$work/state")
server_pid=$!
for _ in $(seq 100); do [ -e "$work/state/port" ] && break; sleep 0.1; done
base=http://127.0.0.1:$(cat "$work/state/port")
head -c 5000 /dev/urandom >"$work/arm64-program"
head -c 3000 /dev/urandom >"$work/windows-program"
python3 "$TOP/tests/ci/release_folder.py" "$work/release" "$version" "$base" \
  --linux-x86_64 "$program" --linux-arm64 "$work/arm64-program" \
  --windows-x86_64 "$work/windows-program"
cp -r "$work/release" "$work/pristine"
installer=$work/release/install.sh

# A uname that tells another system, for the archives of other machines.
fake_uname() {  # fake_uname DIR SYSTEM MACHINE
  mkdir -p "$1"
  # shellcheck disable=SC2016 # $1 is the fake's own
  printf '#!/bin/sh\ncase $1 in -s) echo %s ;; -m) echo %s ;; esac\n' "$2" "$3" >"$1/uname"
  chmod 755 "$1/uname"
}
# A PATH of the named commands alone (the shell's own builtins aside).
only_tools() {  # only_tools DIR COMMAND...
  local dir=$1 tool
  shift
  mkdir -p "$dir"
  for tool in "$@"; do ln -sf "$(command -v "$tool")" "$dir/$tool"; done
}
BASIC=(uname tar gzip mkdir mktemp cat chmod mv rm cp awk sed sort tail cut cat pwd tr unzip)

# Absolute, as some cases give a PATH of a few commands. busybox sh runs its own applets before
# any command of PATH (uname, sha256sum, wget), so the cases of other machines and missing tools
# are left to dash and bash.
shells=("$(command -v dash)" "$(command -v bash)")
if command -v busybox >/dev/null; then
  shells+=("$(command -v busybox) sh")
else
  echo "install.sh: not run under busybox sh: busybox is not installed"
fi
n=0
# case_ NAME SHELL STATUS STDERR_REGEX [VAR=VALUE...] [-- ARGS...]: runs install.sh into a fresh
# folder with the variables given; checks the status, standard error (one line matching the
# pattern on failure) and that the folder holds the program after success and nothing else.
case_() {
  local name=$1 shell=$2 want=$3 pattern=$4 status=0
  shift 4
  local vars=() args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1") && shift; done
  [ $# -eq 0 ] || { shift && args=("$@"); }
  n=$((n + 1))
  local dir=$work/case$n
  mkdir -p "$dir/home" "$dir/cwd"
  # shellcheck disable=SC2086 # the shell is a command and its arguments
  (cd "$dir/cwd" && env -i PATH="$PATH" HOME="$dir/home" TERVIO_INSTALL_DIR="$dir/bin" \
    "${vars[@]}" $shell "$installer" "${args[@]}" >"$dir/out" 2>"$dir/err") || status=$?
  local label="$name ($shell)"
  if [ "$status" -ne "$want" ]; then
    fail "$label: status $status, expected $want: $(cat "$dir/out" "$dir/err")"
    return
  fi
  if [ "$want" -eq 0 ] && [ -z "$pattern" ]; then
    [ ! -s "$dir/err" ] || fail "$label: wrote to standard error: $(cat "$dir/err")"
  elif [ "$(wc -l <"$dir/err")" -ne 1 ] || ! grep -Eq "^install: $pattern" "$dir/err"; then
    fail "$label: standard error is not one line matching 'install: $pattern': $(cat "$dir/err")"
  fi
  local left
  left=$(cd "$dir" && { find bin -mindepth 1 2>/dev/null || true; } | sort | tr '\n' ' ')
  if [ "$want" -eq 0 ]; then
    [ "$left" = "bin/tervio-cli " ] || [ "$left" = "bin/tervio-cli.exe " ] ||
      fail "$label: the folder holds $left"
  else
    [ -z "$left" ] || fail "$label: a failed run left $left"
  fi
  [ ! -e "$dir/cwd/pwned" ] || fail "$label: ran a command it was handed"
}
last=  # the folder of the last case
last_case() { last=$work/case$n; }

for shell in "${shells[@]}"; do
  # Good: installed, runs, says where.
  case_ "good archive" "$shell" 0 ""
  last_case
  [ "$("$last/bin/tervio-cli" --version)" = "tervio-cli version 1.0.1" ] ||
    fail "good archive ($shell): the installed program does not run"
  [ "$(cat "$last/out")" = "installed tervio-cli $version in $last/bin/tervio-cli" ] ||
    fail "good archive ($shell): says $(cat "$last/out")"
  [ "$(stat -c %a "$last/bin/tervio-cli")" = 755 ] || fail "good archive ($shell): mode"

  # The download is not the release's.
  cp "$work/pristine/tervio-cli-$version-linux-x86_64.tar.gz" "$work/release/"
  printf '\x00' | dd of="$work/release/tervio-cli-$version-linux-x86_64.tar.gz" bs=1 seek=100 \
    conv=notrunc status=none
  case_ "one flipped byte" "$shell" 1 "tervio-cli-$version-linux-x86_64.tar.gz from .* is not the release's \(SHA-256 [0-9a-f]{64}, expected [0-9a-f]{64}\); nothing was installed$"
  rm "$work/release/tervio-cli-$version-linux-x86_64.tar.gz"
  case_ "404" "$shell" 1 "could not download $base/tervio-cli-$version-linux-x86_64.tar.gz \(the server answered 404\)$"
  cp "$work/pristine/tervio-cli-$version-linux-x86_64.tar.gz" "$work/release/"
  case_ "truncated download" "$shell" 1 "could not download $base/truncated/tervio-cli-$version-linux-x86_64.tar.gz \(curl exit status 18\)$" \
    TERVIO_INSTALL_BASE_URL="$base/truncated"

  # Hostile settings: refused before anything runs or is fetched.
  case_ "a base URL with a command" "$shell" 1 "TERVIO_INSTALL_BASE_URL may hold only" \
    "TERVIO_INSTALL_BASE_URL=$base/\$(touch pwned)"
  case_ "a base URL with a newline" "$shell" 1 "TERVIO_INSTALL_BASE_URL may hold only" \
    "TERVIO_INSTALL_BASE_URL=$base/x
\`touch pwned\`"
  case_ "a base URL of another scheme" "$shell" 1 "TERVIO_INSTALL_BASE_URL must start with https:// or http://$" \
    "TERVIO_INSTALL_BASE_URL=file:///etc"
  case_ "a version with a command" "$shell" 1 "TERVIO_INSTALL_VERSION may hold only" \
    "TERVIO_INSTALL_VERSION=1.0;touch pwned"
  case_ "another version" "$shell" 1 "no SHA-256 for tervio-cli-1.0.0-linux-x86_64.tar.gz " \
    TERVIO_INSTALL_VERSION=1.0.0
  printf '%064d  tervio-cli-%s-linux-x86_64.tar.gz\n%s\n' 0 "$version" \
    "$(grep linux-x86_64 "$work/pristine/SHA256SUMS")" >"$work/two.sha256"
  case_ "a table with two lines for the archive" "$shell" 1 "the checksums this installer trusts list .* more than once" \
    -- --sums "$work/two.sha256"
  case_ "an unknown argument" "$shell" 1 "unknown argument" -- --yes

  # The cache: a good archive there is used without a download; a bad one is fetched again.
  mkdir -p "$work/cache"
  cp "$work/pristine/tervio-cli-$version-linux-x86_64.tar.gz" "$work/cache/"
  case_ "a cached archive" "$shell" 0 "" TERVIO_INSTALL_CACHE="$work/cache" \
    TERVIO_INSTALL_BASE_URL=http://127.0.0.1:9/nothing
  printf 'x' >>"$work/cache/tervio-cli-$version-linux-x86_64.tar.gz"
  case_ "a cached archive that does not check" "$shell" 0 "the cached tervio-cli-$version-linux-x86_64.tar.gz does not check: downloading it again$" \
    TERVIO_INSTALL_CACHE="$work/cache"
  cmp -s "$work/cache/tervio-cli-$version-linux-x86_64.tar.gz" \
    "$work/pristine/tervio-cli-$version-linux-x86_64.tar.gz" || fail "the bad cached archive was not replaced"

  # Other systems and tools (not under busybox sh, whose applets come first).
  if [[ $shell != *busybox* ]]; then
    # Other systems.
    fake_uname "$work/armv7" Linux armv7l
    case_ "no archive for the machine" "$shell" 1 "no tervio-cli archive for Linux armv7l " \
      PATH="$work/armv7:$PATH"
    fake_uname "$work/arm64" Linux aarch64
    case_ "arm64" "$shell" 0 "" PATH="$work/arm64:$PATH"
    last_case
    cmp -s "$last/bin/tervio-cli" "$work/arm64-program" || fail "arm64 ($shell): not the arm64 program"
    fake_uname "$work/mingw" MINGW64_NT-10.0-19045 x86_64
    case_ "Windows under Git Bash" "$shell" 0 "" PATH="$work/mingw:$PATH"
    last_case
    cmp -s "$last/bin/tervio-cli.exe" "$work/windows-program" || fail "Windows ($shell): not the .exe"
    printf '%s\n' "$(grep linux-x86_64 "$work/pristine/SHA256SUMS")" >"$work/x86-only.sha256"
    case_ "a table without the machine's archive" "$shell" 1 "no SHA-256 for tervio-cli-$version-linux-arm64.tar.gz in the checksums this installer trusts" \
      PATH="$work/arm64:$PATH" -- --sums "$work/x86-only.sha256"

    # Tools: each checksum tool and downloader alone, and none.
    only_tools "$work/tools-sha256sum" "${BASIC[@]}" curl sha256sum
    only_tools "$work/tools-shasum" "${BASIC[@]}" wget shasum perl
    only_tools "$work/tools-openssl" "${BASIC[@]}" curl openssl
    only_tools "$work/tools-none" "${BASIC[@]}" curl
    only_tools "$work/tools-nofetch" "${BASIC[@]}" sha256sum
    for tools in sha256sum shasum openssl; do
      case_ "with $tools" "$shell" 0 "" PATH="$work/tools-$tools:/usr/bin/no-such"
    done
    case_ "no checksum tool" "$shell" 1 "no sha256sum, shasum or openssl to check the download with; nothing was installed$" \
      PATH="$work/tools-none"
    case_ "no downloader" "$shell" 1 "no curl or wget to download with$" PATH="$work/tools-nofetch"
    rm "$work/release/tervio-cli-$version-linux-x86_64.tar.gz"
    case_ "404 through wget" "$shell" 1 "could not download .* \(wget exit status 8; 8 is an error answer such as 404\)$" \
      PATH="$work/tools-shasum"
    cp "$work/pristine/tervio-cli-$version-linux-x86_64.tar.gz" "$work/release/"
  fi
done

# The signature, when a key is given.
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/release/SHA256SUMS" >/dev/null
case_ "a signed release" "${shells[0]}" 0 "" TERVIO_INSTALL_PUBKEY="$work/key.pub"
cp "$work/release/SHA256SUMS" "$work/SHA256SUMS.good"
sed -i 's/^./0/' "$work/release/SHA256SUMS"
case_ "a changed SHA256SUMS" "${shells[0]}" 1 "SHA256SUMS.minisig does not verify with .*key.pub; nothing was installed$" \
  TERVIO_INSTALL_PUBKEY="$work/key.pub"
grep -v linux-x86_64 "$work/SHA256SUMS.good" >"$work/release/SHA256SUMS"
minisign -S -s "$work/key.sec" -m "$work/release/SHA256SUMS" >/dev/null
case_ "a signed SHA256SUMS without the archive" "${shells[0]}" 1 "the signed SHA256SUMS does not list" \
  TERVIO_INSTALL_PUBKEY="$work/key.pub"
cp "$work/SHA256SUMS.good" "$work/release/SHA256SUMS"
rm "$work/release/SHA256SUMS.minisig"
case_ "a release without SHA256SUMS.minisig" "${shells[0]}" 1 "could not download .*/SHA256SUMS.minisig \(the server answered 404\)$" \
  TERVIO_INSTALL_PUBKEY="$work/key.pub"
case_ "a key but no minisign" "${shells[0]}" 1 "TERVIO_INSTALL_PUBKEY is set, but there is no minisign" \
  TERVIO_INSTALL_PUBKEY="$work/key.pub" PATH="$work/tools-sha256sum"

# Folders: one that cannot be written, and the default ones, as a user who is not root.
if [ "$(id -u)" -eq 0 ]; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  mkdir -m 755 "$work/readonly" "$work/nobody-home"
  chown 65534:65534 "$work/nobody-home"
  status=0
  env -i PATH="$PATH" HOME="$work/nobody-home" TERVIO_INSTALL_DIR="$work/readonly" \
    "${as_nobody[@]}" "${shells[0]}" "$installer" >"$work/ro.out" 2>"$work/ro.err" || status=$?
  if [ "$status" -ne 1 ] || [ -n "$(ls -A "$work/readonly")" ] || [ "$(cat "$work/ro.err")" != \
    "install: cannot write into $work/readonly: set TERVIO_INSTALL_DIR to a folder you can write" ]; then
    fail "an unwritable folder: status $status, $(cat "$work/ro.err")"
  fi
  status=0
  env -i PATH="$PATH" HOME="$work/nobody-home" "${as_nobody[@]}" "${shells[0]}" "$installer" \
    >"$work/home.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "status $status"
  [ -x "$work/nobody-home/.local/bin/tervio-cli" ] ||
    fail "the default folder of a user who cannot write /usr/local/bin: $(cat "$work/home.out")"
else
  echo "skipped: the unwritable folder and the default folders (need root to run as another user)"
fi

# The release's own installer, served from its folder.
if [ -n "$dist" ]; then
  rm -rf "$work/release" && cp -r "$dist" "$work/release"
  mkdir "$work/dist-bin"
  if env -i PATH="$PATH" TERVIO_INSTALL_DIR="$work/dist-bin" TERVIO_INSTALL_BASE_URL="$base" \
    "${shells[0]}" "$work/release/install.sh" >"$work/dist.out" 2>&1 &&
    "$work/dist-bin/tervio-cli" --version >>"$work/dist.out"; then
    n=$((n + 1))
  else
    fail "the install.sh of $dist: $(cat "$work/dist.out")"
  fi
  installer=$work/release/install.sh
fi

shellcheck "$TOP/scripts/release/install.sh" "$installer" || fail "shellcheck install.sh"
exec 7>&-
finish || exit 1
echo "ok: install.sh, $n cases under ${shells[*]}"
