#!/usr/bin/env bash
# The image digests of a release as a registry serves them:
#
#   registry_test.sh DIST VERSION
#
# Starts Debian's docker-registry on 127.0.0.1 (a free port, storage in a temporary folder),
# copies both tags' archives into it with `skopeo copy --all`, and reads back what it serves:
# each tag's index, and each index and platform manifest fetched by the digest that
# tervio-cli-VERSION-image-digests.txt states, must have exactly that digest. Stops the registry
# at the end.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/tests/lib.sh"
# shellcheck source=../../scripts/release/image/podman.sh
. "$TOP/scripts/release/image/podman.sh"
dist=$1 version=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tervio-registry-test.XXXXXX")
registry=
cleanup() {
  if [ -n "$registry" ]; then
    kill "$registry" 2>/dev/null || true
    wait "$registry" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
podman_private "$work/podman"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/config.yml" <<CONFIG
version: 0.1
log:
  level: error
storage:
  filesystem:
    rootdirectory: $work/storage
http:
  addr: 127.0.0.1:$port
CONFIG
docker-registry serve "$work/config.yml" >"$work/registry.log" 2>&1 &
registry=$!
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/v2/')" \
    2>/dev/null && break
  sleep 0.1
done

at=docker://127.0.0.1:$port/tervio-cli
# served REFERENCE: the SHA-256 of what the registry serves for the reference.
served() {
  skopeo inspect --raw --tls-verify=false "$at$1" | sha256sum | sed 's/^\([0-9a-f]*\).*/sha256:\1/'
}
for tag in "$version" "$version-shell"; do
  skopeo copy --quiet --all --dest-tls-verify=false "oci-archive:$dist/tervio-cli-$tag-oci.tar" \
    "$at:$tag" || fail "skopeo copy --all of the tag $tag"
done
rows=0
while read -r tag what digest; do
  rows=$((rows + 1))
  if [ "$what" = index ]; then
    [ "$(served ":$tag")" = "$digest" ] ||
      fail "the registry serves $tag with the digest $(served ":$tag"), not $digest"
  fi
  [ "$(served "@$digest")" = "$digest" ] || fail "the registry does not serve $tag $what by $digest"
done < <(grep -v '^#' "$dist/tervio-cli-$version-image-digests.txt")
[ "$rows" -eq 6 ] || fail "the digests file has $rows digests, not 6"

finish || { tail -n 20 "$work/registry.log" | sed "s/^/    /" && exit 1; }
echo "ok: both tags keep their digests through skopeo copy --all into a registry"
