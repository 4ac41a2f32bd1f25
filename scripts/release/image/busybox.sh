#!/usr/bin/env bash
# Fetches the shell of the image's shell tag: Debian's busybox-static for amd64 and arm64, of one
# and the same version, and Debian's source package of that version:
#
#   busybox.sh OUTDIR
#
#   OUTDIR/amd64/busybox, OUTDIR/arm64/busybox   the static programs, from the packages' /bin
#   OUTDIR/applets                               the applets, one a line (the amd64 program's
#                                                --list: one busybox version has one list on every
#                                                architecture, so nothing of arm64 is run)
#   OUTDIR/copyright                             busybox's Debian copyright file
#   OUTDIR/source/                               the .dsc and its tarballs, checked against the
#                                                .dsc's SHA-256 sums
#   OUTDIR/versions                              "busybox-static ARCH VERSION SHA256" of each
#                                                .deb, then "source busybox VERSION"
#
# The packages come from the machine's Debian archive through a private apt state (nothing of the
# machine's apt set-up changes, no package is installed) kept with its downloads under
# ${TERVIO_DEPS_CACHE:-~/.cache/tervio-cli}/busybox, so a second build fetches nothing new; its
# index is read again when an hour old. The version is the archive's current one for arm64,
# asked for on both architectures.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck source=../../lib.sh
. "$TOP/scripts/lib.sh"
out=$1

cache=${TERVIO_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tervio-cli}/busybox
state=$cache/apt
mkdir -p "$cache/debs" "$cache/sources"
exec 9>"$cache.lock"
flock 9

# The state: the machine's Debian archive for binary packages of both architectures and for
# sources (the deb-src entries of machine_deb_src, each once more as a deb entry).
entries=$(machine_deb_src | grep -E '/debian(-security)?/? ' || true)
[ -n "$entries" ] || { echo "busybox.sh: no Debian archive among the machine's apt sources" >&2 && exit 1; }
mkdir -p "$state/parts.d" "$state/lists/partial" "$state/cache/archives/partial"
{
  echo "$entries"
  echo "$entries" | awk '{ $1 = "deb"
    if ($2 ~ /^\[/) $2 = "[arch=amd64,arm64 " substr($2, 2); else $1 = "deb [arch=amd64,arm64]"
    print }'
} >"$state/sources.list"
apt() { apt_in "$state" "$@" -o APT::Architecture=amd64 -o APT::Architectures::=amd64 \
  -o APT::Architectures::=arm64 -o Dir::State::status=/dev/null -qq; }
# The index is read again once it is an hour old, so the builds of one release agree.
if [ -z "$(find "$state/lists" -maxdepth 1 -name '*_Packages*' -mmin -60 -print -quit)" ]; then
  apt apt-get update >&2
fi

version=$(apt apt-cache policy busybox-static:arm64 | awk '$1 == "Candidate:" { print $2 }')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  echo "busybox.sh: the Debian archive has no busybox-static for arm64" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/source"
for arch in amd64 arm64; do
  # Downloads are kept by name; apt checks a kept file against the index and fetches it again
  # when it differs.
  (cd "$cache/debs" && apt apt-get download "busybox-static:$arch=$version" >&2)
  deb=$cache/debs/busybox-static_${version//:/%3a}_$arch.deb  # apt writes the epoch so
  [ -f "$deb" ] || { echo "busybox.sh: no $deb after apt-get download" >&2 && exit 1; }
  mkdir "$out/$arch.deb"
  dpkg-deb -x "$deb" "$out/$arch.deb"
  mkdir "$out/$arch"
  cp "$out/$arch.deb/bin/busybox" "$out/$arch/busybox"
  [ "$arch" = arm64 ] || cp "$out/$arch.deb/usr/share/doc/busybox-static/copyright" "$out/copyright"
  rm -rf "$out/$arch.deb"
  printf 'busybox-static %s %s %s\n' "$arch" "$version" "$(sha256sum <"$deb" | cut -d' ' -f1)" \
    >>"$out/versions"
  source=$(dpkg-deb -f "$deb" Source)
done
"$out/amd64/busybox" --list >"$out/applets"
grep -qx sh "$out/applets" || { echo "busybox.sh: busybox $version has no sh applet" >&2 && exit 1; }

# The source package: "busybox (VERSION)" in a binNMU's Source field, else the binary's version.
source_version=$version
if [[ $source == *"("*")"* ]]; then
  source_version=${source#*(} source_version=${source_version%)*}
fi
source=${source%% *}
echo "source ${source:-busybox} $source_version" >>"$out/versions"
(cd "$cache/sources" && apt apt-get source --download-only "${source:-busybox}=$source_version" >&2)
dsc=$cache/sources/${source:-busybox}_${source_version#*:}.dsc
[ -f "$dsc" ] || { echo "busybox.sh: no $dsc after apt-get source" >&2 && exit 1; }
# Every file the .dsc names, with the SHA-256 it states.
awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1 "  " $3 }' \
  "$dsc" >"$out/source.sha256"
[ -s "$out/source.sha256" ] || { echo "busybox.sh: $dsc states no SHA-256 sums" >&2 && exit 1; }
(cd "$cache/sources" && sha256sum --quiet -c "$out/source.sha256") ||
  { echo "busybox.sh: the files of $dsc do not match its SHA-256 sums" >&2 && exit 1; }
cp "$dsc" "$out/source/"
awk '{ print $2 }' "$out/source.sha256" | while read -r file; do
  cp "$cache/sources/$file" "$out/source/"
done
rm "$out/source.sha256"
