#!/usr/bin/env bash
# Installs one npm package at a pinned version into a cache folder of its own, once per machine,
# and prints the folder holding its commands:
#
#   tests/ci/npm-tool.sh PACKAGE VERSION
#
# The folder is ${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli/npm-KEY, KEY a hash of the package,
# its version and Node.js's major version, so a new pin or a new Node.js gets a new folder and
# nothing outside it changes. Installed only for the tests: nothing of the release needs it.
# Exits 1 with one line when npm or the package cannot be had.
set -euo pipefail
package=$1 version=$2
command -v npm >/dev/null || { echo "npm is not installed" >&2 && exit 1; }
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null) ||
  { echo "node does not run" >&2 && exit 1; }
key=$(printf '%s@%s node%s\n' "$package" "$version" "$node_major" | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli/npm-$key
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ ! -e "$cache/complete" ]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  if ! npm install --prefix "$cache" --no-audit --no-fund --ignore-scripts --save-exact \
    "$package@$version" >"$cache.log" 2>&1; then
    echo "npm could not install $package@$version (log: $cache.log)" >&2
    rm -rf "$cache"
    exit 1
  fi
  touch "$cache/complete"
fi
echo "$cache/node_modules/.bin"
