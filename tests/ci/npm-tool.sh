#!/usr/bin/env bash
# Installs one npm package at a pinned version into a cache folder of its own, once per machine,
# and prints the folder holding its commands:
#
#   tests/ci/npm-tool.sh PACKAGE VERSION
#
# The folder is a cached prefix of scripts/lib.sh (cached_prefix) named npm-tool-KEY, KEY a hash
# of the package, its version and Node.js's major version, so a new pin or a new Node.js gets a
# new folder and nothing outside it changes. Installed only for the tests: nothing of the release
# needs it. Exits 1 with one line when npm or the package cannot be had.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib.sh
. "$TOP/scripts/lib.sh"
package=$1 version=$2
command -v npm >/dev/null || { echo "npm is not installed" >&2 && exit 1; }
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null) ||
  { echo "node does not run" >&2 && exit 1; }
key=$(printf '%s@%s node%s\n' "$package" "$version" "$node_major" | sha256sum | cut -c1-16)
# Its waiting line to standard error: standard output is the folder alone.
if ! cached_prefix npm-tool "$key" 3>/dev/null >&2; then
  rm -rf "$CACHE"
  mkdir -p "$PREFIX"
  if ! npm install --prefix "$PREFIX" --no-audit --no-fund --ignore-scripts --save-exact \
    "$package@$version" >"$CACHE.log" 2>&1; then
    echo "npm could not install $package@$version (log: $CACHE.log)" >&2
    rm -rf "$CACHE"
    exit 1
  fi
  prefix_complete 3>/dev/null
fi
echo "$PREFIX/node_modules/.bin"
