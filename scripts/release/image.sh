#!/usr/bin/env bash
# Builds the container images of tervio-cli for linux/amd64 and linux/arm64 from the stripped
# static programs:
#
#   image.sh [--meta DIR] OUTDIR VERSION LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM
#
# and writes into OUTDIR two OCI archives, each one image index with the two platforms' images
# (one `podman build` per platform into one manifest list, `podman manifest push --all`):
#
#   tervio-cli-VERSION-oci.tar        the tag VERSION (Containerfile): the program alone, with no
#                                     shell, as its ENTRYPOINT
#   tervio-cli-VERSION-shell-oci.tar  the tag VERSION-shell (Containerfile.shell): the same and
#                                     Debian's busybox-static in /busybox, /bin/sh, no ENTRYPOINT
#   busybox_SRCVERSION.dsc and the tarballs it names: the corresponding source of that busybox
#                                     (scripts/release/image/busybox.sh fetches and checks both)
#
# Each archive names its image tervio-cli:TAG (org.opencontainers.image.ref.name, which `podman
# load` reads). Both images carry
# the program, Debian's CA bundle as the ca-certificates package makes it (never this machine's
# own additions), the user nonroot (65532:65532, home /home/nonroot), /tmp, and LICENSE and
# THIRD-PARTY-NOTICES (the Linux programs' notices, ca-certificates' licence, and in the shell
# tag busybox's, saying where its source is). With --meta, DIR/busybox.versions gets the
# versions of busybox.sh.
#
# The same programs at the same commit give the same bytes: the contexts are staged with fixed
# modes and times, the images are built with `--timestamp` of the last commit
# (SOURCE_DATE_EPOCH when set), and the archives are packed in a fixed order with that time.
# podman works in a private store under a temporary folder (scripts/release/image/podman.sh),
# removed at the end. Installs podman, runc and skopeo when missing; exit status 3, with one line
# saying so, when podman cannot be installed or does not work here.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
. "$TOP/scripts/lib.sh"
# shellcheck source=image/podman.sh
. "$TOP/scripts/release/image/podman.sh"

meta=
if [ "${1:-}" = --meta ]; then
  meta=$2
  shift 2
fi
if [ $# -ne 4 ]; then
  echo "usage: image.sh [--meta DIR] OUTDIR VERSION LINUX_X86_64_PROGRAM LINUX_ARM64_PROGRAM" >&2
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

"$TOP/scripts/release/image/busybox.sh" "$work/busybox" >"$work/busybox.log" 2>&1 ||
  { cat "$work/busybox.log" >&2 && exit 1; }
read -r _ bb_source bb_source_version < <(grep '^source ' "$work/busybox/versions")
read -r _ _ bb_version _ < <(grep '^busybox-static amd64 ' "$work/busybox/versions")

# stage CONTEXT: the context of the scratch tag, what Containerfile copies. The owners need no
# fixing: COPY makes every file root's, or --chown's, whatever its owner here.
stage() {
  local context=$1 rootfs=$1/rootfs doc=$1/rootfs/usr/share/doc/tervio-cli arch
  mkdir -p "$rootfs/etc/ssl/certs" "$rootfs/home" "$rootfs/tmp" "$doc" "$context/home/nonroot"
  printf '%s\n' 'root:x:0:0:root:/root:/sbin/nologin' \
    'nonroot:x:65532:65532:nonroot:/home/nonroot:/sbin/nologin' >"$rootfs/etc/passwd"
  printf '%s\n' 'root:x:0:' 'nonroot:x:65532:' >"$rootfs/etc/group"
  # Debian's bundle is every certificate of the ca-certificates package in the order
  # update-ca-certificates writes them; the machine's own bundle may also hold local additions.
  dpkg-query -L ca-certificates | grep '^/usr/share/ca-certificates/.*\.crt$' | LC_ALL=C sort |
    while read -r crt; do awk 1 "$crt"; done >"$rootfs/etc/ssl/certs/ca-certificates.crt"
  cp "$TOP/LICENSE" "$doc/LICENSE"
  notices >"$doc/THIRD-PARTY-NOTICES"
  for arch in amd64 arm64; do
    mkdir -p "$context/$arch"
    cp "${programs[$arch]}" "$context/$arch/tervio-cli"
  done
}

rule='==============================================================================='
# section TITLE: the heading of one part of THIRD-PARTY-NOTICES.
section() { printf '\n%s\n%s\n%s\n\n' "$rule" "$1" "$rule"; }

# notices: THIRD-PARTY-NOTICES of the scratch tag: the Linux programs' and the CA bundle's.
notices() {
  local ca_source ca_version
  read -r ca_source ca_version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' \
    ca-certificates)
  "$TOP/scripts/release/notices.sh" linux
  section "The CA certificates in /etc/ssl/certs/ca-certificates.crt of the container image
($(printf 'Debian source package %s %s' "$ca_source" "$ca_version"))"
  cat /usr/share/doc/ca-certificates/copyright
}

# stage_shell CONTEXT: the context of the shell tag, what Containerfile.shell copies: the scratch
# tag's, busybox with a link per applet, /bin/sh, and busybox's licence and where its source is.
stage_shell() {
  local context=$1 rootfs=$1/rootfs arch applet
  stage "$context"
  for arch in amd64 arm64; do
    mkdir "$context/busybox-$arch"
    cp "$work/busybox/$arch/busybox" "$context/busybox-$arch/busybox"
    while read -r applet; do
      ln -s busybox "$context/busybox-$arch/$applet"
    done < <(grep -vx busybox "$work/busybox/applets")
  done
  mkdir -p "$rootfs/bin" "$rootfs/usr/share/doc/busybox-static" "$rootfs/usr/share/common-licenses"
  ln -s /busybox/sh "$rootfs/bin/sh"
  cp "$work/busybox/copyright" "$rootfs/usr/share/doc/busybox-static/copyright"
  cp /usr/share/common-licenses/GPL-2 "$rootfs/usr/share/common-licenses/GPL-2"
  {
    section "busybox in /busybox of the shell image (Debian package busybox-static $bb_version,
GPL-2.0-only)"
    printf "Its corresponding source is Debian's source package %s %s, published\n" \
      "$bb_source" "$bb_source_version"
    printf 'beside this image in the release (listed in its SHA256SUMS):\n\n'
    (cd "$work/busybox/source" && LC_ALL=C ls) | sed 's/^/  /'
    printf '\nOn Debian, "apt-get source %s=%s" fetches the same; snapshot.debian.org keeps it\n' \
      "$bb_source" "$bb_source_version"
    printf 'under package/%s/%s/. The text below is /usr/share/doc/busybox-static/copyright\n' \
      "$bb_source" "$bb_source_version"
    printf 'of the image; the GPL version 2 is /usr/share/common-licenses/GPL-2.\n\n'
    cat "$work/busybox/copyright"
  } >>"$rootfs/usr/share/doc/tervio-cli/THIRD-PARTY-NOTICES"
}

# fix CONTEXT: fixed modes and times.
fix() {
  local context=$1
  find "$context" -type d -exec chmod 755 {} +
  find "$context" -type f -exec chmod 644 {} +
  chmod 755 "$context"/amd64/tervio-cli "$context"/arm64/tervio-cli
  find "$context" -type f -name busybox -exec chmod 755 {} +
  chmod 1777 "$context/rootfs/tmp"
  chmod 700 "$context/home/nonroot"
  find "$context" -exec touch -h -d "@$epoch" {} +
}

# build TAG CONTAINERFILE CONTEXT: the archive tervio-cli-TAG-oci.tar of one tag, both platforms.
# One build per platform, in a fixed order, so that the list's order never changes; no cache, so
# that one platform's steps are never taken for the other's.
build() {
  local tag=$1 containerfile=$2 context=$3 arch
  local list=localhost/tervio-cli:$tag name=tervio-cli-$tag-oci.tar
  for arch in amd64 arm64; do
    podman build --quiet --no-cache --identity-label=false --timestamp "$epoch" \
      --platform "linux/$arch" --manifest "$list" --build-arg VERSION="$version" \
      --build-arg REVISION="$revision" --build-arg CREATED="$created" \
      -f "$containerfile" "$context" >"$work/build-$tag-$arch.log" 2>&1 ||
      { cat "$work/build-$tag-$arch.log" >&2 && exit 1; }
  done
  podman manifest push --quiet --all --format oci "$list" "oci:$work/layout-$tag:tervio-cli:$tag" >&2
  # The archive of the OCI layout, as oci-archive: names it, in sorted order, with fixed owners,
  # modes and times.
  (cd "$work/layout-$tag" && tar --format=gnu --sort=name --mtime="@$epoch" --owner=0 \
    --group=0 --numeric-owner --mode='u=rwX,go=rX' -cf "$work/$name" oci-layout index.json blobs)
}

stage "$work/context"
fix "$work/context"
build "$version" "$TOP/Containerfile" "$work/context"
stage_shell "$work/context-shell"
fix "$work/context-shell"
build "$version-shell" "$TOP/Containerfile.shell" "$work/context-shell"

mkdir -p "$outdir"
for file in "$work/tervio-cli-$version-oci.tar" "$work/tervio-cli-$version-shell-oci.tar" \
  "$work"/busybox/source/*; do
  name=$(basename "$file")
  cp "$file" "$outdir/.$name.partial"
  touch -d "@$epoch" "$outdir/.$name.partial"
  mv -f "$outdir/.$name.partial" "$outdir/$name"
  echo "$outdir/$name"
done
[ -z "$meta" ] || cp "$work/busybox/versions" "$meta/busybox.versions"
