#!/bin/sh
# Writes the completion script of each shell that scripts/release/layout.txt names, as the program
# prints it, into DIR/completion.SHELL:
#
#   scripts/completion.sh DIR [EMULATOR...] PROGRAM
#
# The program runs with nothing of the caller's environment and an empty home, so no
# configuration file of the builder's is read; a failing run fails, and leaves no file behind.
# The Debian package (cmake/Packaging.cmake) and the release (scripts/release.sh) take their
# scripts from here.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: scripts/completion.sh DIR [EMULATOR...] PROGRAM" >&2
  exit 2
fi
dir=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/tervio-completion.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$dir"
awk '$1 ~ /^completion:/ { sub(/^completion:/, "", $1); print $1 }' \
  "$top/scripts/release/layout.txt" | while read -r shell; do
  if ! env -i HOME="$home" "$@" completion "$shell" >"$dir/completion.$shell.tmp"; then
    rm -f "$dir/completion.$shell.tmp"
    echo "scripts/completion.sh: $* completion $shell failed" >&2
    exit 1
  fi
  mv "$dir/completion.$shell.tmp" "$dir/completion.$shell"
done
