#!/usr/bin/env bash
# Builds the container image of tervio-cli for linux/amd64 and linux/arm64 from the stripped
# static programs:
#
#   image.sh OUTDIR VERSION LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM
#
# and writes OUTDIR/tervio-cli-VERSION-oci.tar: an OCI archive holding one image index with the
# two images (the Containerfile at the root of the checkout, one `podman build` per platform into
# one manifest list, `podman manifest push --all`). The image carries the program, Debian's CA
# bundle as the ca-certificates package makes it (never this machine's own additions), the
# user nonroot (65532:65532, home /home/nonroot), /tmp, and LICENSE and THIRD-PARTY-NOTICES (the
# Linux programs' notices and ca-certificates' licence).
#
# The same programs at the same commit give the same bytes: the context is staged with fixed
# modes and times, the images are built with `--timestamp` of the last commit
# (SOURCE_DATE_EPOCH when set), and the archive is packed in a fixed order with that time.
# podman works in a private store under a temporary folder (scripts/release/image/podman.sh),
# removed at the end. Installs podman, runc and skopeo when missing; exit status 3, with one line
# saying so, when podman cannot be installed or does not work here.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=image/podman.sh
. "$TOP/scripts/release/image/podman.sh"

if [ $# -ne 4 ]; then
  echo "usage: image.sh OUTDIR VERSION LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM" >&2
  exit 2
fi
outdir=$1 version=$2
declare -A programs=([amd64]=$3 [arm64]=$4)
declare -A kinds=([amd64]="x86-64" [arm64]="ARM aarch64")

ensure_packages file git ca-certificates >&2
for arch in amd64 arm64; do
  kind=$(file -b "${programs[$arch]}" 2>&1)
  if [[ $kind != *"statically linked"* || $kind != *"${kinds[$arch]}"* ]]; then
    echo "image.sh: ${programs[$arch]} is not a static ${kinds[$arch]} program: $kind" >&2
    exit 2
  fi
done

if ! ensure_packages podman runc skopeo >&2; then
  echo "image.sh: the container image was not made: podman, runc or skopeo could not be installed" >&2
  exit 3
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tervio-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
podman_private "$work/podman"
if ! podman info >"$work/podman-info.log" 2>&1; then
  echo "image.sh: the container image was not made: podman does not work here" \
    "($(tail -n 1 "$work/podman-info.log"))" >&2
  exit 3
fi

epoch=$(source_date_epoch)
revision=$(git -C "$TOP" rev-parse HEAD)
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)

# The context: what the Containerfile copies, with fixed modes and times. The owners need no
# fixing: COPY makes every file root's, or --chown's, whatever its owner here.
context=$work/context
rootfs=$context/rootfs
doc=$rootfs/usr/share/doc/tervio-cli
mkdir -p "$rootfs/etc/ssl/certs" "$rootfs/home" "$rootfs/tmp" "$doc" "$context/home/nonroot" \
  "$context/amd64" "$context/arm64"
printf '%s\n' 'root:x:0:0:root:/root:/sbin/nologin' \
  'nonroot:x:65532:65532:nonroot:/home/nonroot:/sbin/nologin' >"$rootfs/etc/passwd"
printf '%s\n' 'root:x:0:' 'nonroot:x:65532:' >"$rootfs/etc/group"
# Debian's bundle is every certificate of the ca-certificates package in the order
# update-ca-certificates writes them; the machine's own bundle may also hold local additions.
dpkg-query -L ca-certificates | grep '^/usr/share/ca-certificates/.*\.crt$' | LC_ALL=C sort |
  while read -r crt; do awk 1 "$crt"; done >"$rootfs/etc/ssl/certs/ca-certificates.crt"
cp "$TOP/LICENSE" "$doc/LICENSE"
read -r ca_source ca_version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' \
  ca-certificates)
rule='==============================================================================='
{
  "$TOP/scripts/release/notices.sh" linux
  printf '\n%s\n%s (Debian source package %s %s)\n%s\n\n' "$rule" \
    'The CA certificates in /etc/ssl/certs/ca-certificates.crt of the container image' \
    "$ca_source" "$ca_version" "$rule"
  cat /usr/share/doc/ca-certificates/copyright
} >"$doc/THIRD-PARTY-NOTICES"
for arch in amd64 arm64; do cp "${programs[$arch]}" "$context/$arch/tervio-cli"; done
find "$context" -type d -exec chmod 755 {} +
find "$context" -type f -exec chmod 644 {} +
chmod 755 "$context"/amd64/tervio-cli "$context"/arm64/tervio-cli
chmod 1777 "$rootfs/tmp"
chmod 700 "$context/home/nonroot"
find "$context" -exec touch -h -d "@$epoch" {} +

# One build per platform, in a fixed order, so that the list's order never changes; no cache, so
# that one platform's steps are never taken for the other's.
list=localhost/tervio-cli:$version
for arch in amd64 arm64; do
  podman build --quiet --no-cache --identity-label=false --timestamp "$epoch" \
    --platform "linux/$arch" --manifest "$list" --build-arg VERSION="$version" \
    --build-arg REVISION="$revision" --build-arg CREATED="$created" \
    -f "$TOP/Containerfile" "$context" >"$work/build-$arch.log" 2>&1 ||
    { cat "$work/build-$arch.log" >&2 && exit 1; }
done
podman manifest push --quiet --all --format oci "$list" "oci:$work/layout" >&2

# The archive of the OCI layout, as oci-archive: names it, in sorted order, with fixed owners,
# modes and times.
name=tervio-cli-$version-oci.tar
(cd "$work/layout" && tar --format=gnu --sort=name --mtime="@$epoch" --owner=0 --group=0 \
  --numeric-owner --mode='u=rwX,go=rX' -cf "$work/$name" oci-layout index.json blobs)
mkdir -p "$outdir"
cp "$work/$name" "$outdir/.$name.partial"
mv -f "$outdir/.$name.partial" "$outdir/$name"
echo "$outdir/$name"
