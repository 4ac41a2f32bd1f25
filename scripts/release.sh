#!/usr/bin/env bash
# Builds the release of this checkout's commit into dist/:
#
#   scripts/release.sh [--out DIR] [--optional image]
#                      [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM] [--windows-x86_64 EXE]
#
#   tervio-cli-VERSION-linux-x86_64.tar.gz   static programs that run on any Linux
#   tervio-cli-VERSION-linux-arm64.tar.gz
#   tervio-cli-VERSION-windows-x86_64.zip    a self-contained .exe
#   install.sh                               the installer, with the archives' SHA-256 in it
#   tervio-cli-VERSION-1.x86_64.rpm          the static programs as rpm packages
#   tervio-cli-VERSION-1.aarch64.rpm
#   tervio-cli-VERSION-oci.tar               the container image, both Linux platforms
#   tervio-cli-VERSION-shell-oci.tar         its shell tag, with busybox (doc/image.md)
#   busybox_*.dsc, busybox_*.tar.*           the source of that busybox, Debian's source package
#   tervio-cli-VERSION-image-digests.txt     the digests of both tags' indexes and manifests
#   tervio-cli-VERSION.spdx.json             the bill of materials (SPDX 2.3)
#   SHA256SUMS                               the checksums of all of the above
#   SHA256SUMS.minisig                       their signature, when TERVIO_RELEASE_KEY names a
#                                            minisign secret key
#   tervio-cli-VERSION.intoto.jsonl          the provenance statement: every file above and
#                                            the image digests, how they were built
#                                            (doc/provenance.md); .minisig, its signature
#
# Without programs it builds all three, each alone and without its tests in
# build-release-PLATFORM/: the static Linux ones against the prefixes of
# scripts/static/build-deps.sh (arm64 with Debian's cross compiler), the Windows one against that
# of scripts/windows/build-deps.sh. With programs (already built, as the test command's stages
# build them) it packs those alone. Either way each program is stripped, and packed as
# scripts/release/layout.txt says by scripts/release/pack.py (archives), rpm.py (rpm packages),
# image.sh (the image) and sbom.py; every time in them is the last commit's (SOURCE_DATE_EPOCH),
# so the same programs always give the same bytes.
#
# Everything is written into a temporary folder, which replaces DIR (default dist/) only once
# every artifact is made and checked. A release needs a committed checkout, rpmbuild and a usable
# podman; what is missing is said in one line, and then nothing is written. --optional image
# leaves the image out (with a line saying so) when podman cannot build it. Installs the Debian
# packages it needs when they are missing.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$TOP/scripts/lib.sh"

# The words of this run, named in the provenance statement.
release_words=("$@")
out=$TOP/dist
optional_image=
declare -A given=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2 ;;
    --optional) [ "$2" = image ] || { echo "release: only the image can be optional" >&2 && exit 2; }
      optional_image=1 ;;
    --linux-x86_64 | --linux-arm64 | --windows-x86_64)
      [ -f "$2" ] || { echo "release: no program $2" >&2 && exit 2; }
      given[${1#--}]=$(realpath "$2") ;;
    *) echo "usage: scripts/release.sh [--out DIR] [--optional image] [--PLATFORM PROGRAM]..." >&2
      exit 2 ;;
  esac
  shift 2
done

# fail WHAT: one line saying what is missing, and that nothing was written.
fail() {
  echo "release: $*; nothing was written to $out" >&2
  exit 1
}

if [ -n "${TERVIO_RELEASE_KEY:-}" ] && [ ! -r "$TERVIO_RELEASE_KEY" ]; then
  fail "cannot read the signing key TERVIO_RELEASE_KEY=$TERVIO_RELEASE_KEY, so SHA256SUMS.minisig cannot be made"
fi
if [ -n "$(git -C "$TOP" status --porcelain --untracked-files=no)" ]; then
  if [ ${#given[@]} -eq 0 ]; then
    fail "the checkout has changes that are not committed (git status), so it is no commit's release"
  fi
  echo "release: the checkout has changes that are not committed: packing with its files as they are"
fi
packages=(python3 git file rpm)
[ -z "${TERVIO_RELEASE_KEY:-}" ] || packages+=(minisign)
ensure_packages "${BUILD_PACKAGES[@]}" "${packages[@]}" >&2 ||
  fail "could not install ${packages[*]}, so the rpm packages and the signature cannot be made"
command -v rpmbuild >/dev/null || fail "rpmbuild is missing, so the rpm packages cannot be made"

SOURCE_DATE_EPOCH=$(source_date_epoch)
export SOURCE_DATE_EPOCH
version=$(project_version)
started=$(date +%s)
step() { printf '== %s [%ss]\n' "$*" "$(($(date +%s) - started))" >&2; }

# The temporary folder sits beside the output, so the last step is a rename.
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$(dirname "$out")/.release-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/dist" "$work/meta" "$work/programs"

# prefix PLATFORM: prints the dependency prefix of a platform (built once, then cached).
prefix() {
  local status=0
  platform_prefix "$1" || status=$?
  [ "$status" -eq 0 ] || fail "the $1 libraries could not be built (status $status), so no $1 program"
}

# The programs: built here unless given, then stripped. The notices name the versions of the
# libraries in the program's prefix.
declare -A strip_tool=([linux-x86_64]=strip [linux-arm64]=aarch64-linux-gnu-strip
  [windows-x86_64]=x86_64-w64-mingw32-strip)
declare -A programs=()
full=
[ ${#given[@]} -gt 0 ] || full=1
for platform in "${PLATFORMS[@]}"; do
  [ -n "$full" ] || [ -n "${given[$platform]:-}" ] || continue
  step "$platform"
  dir=$(prefix "$platform")
  vfile=$dir/versions.txt form=linux name=tervio-cli
  if [[ $platform == windows* ]]; then
    vfile=$dir/share/tervio-cli/win-deps-versions.txt form=windows name=tervio-cli.exe
  fi
  [ -r "$vfile" ] || fail "the $platform prefix has no $(basename "$vfile"), so no notices"
  if [ -z "${given[$platform]:-}" ]; then
    build=$TOP/build-release-$platform
    build_platform "$build" "$platform" "$dir" --target tervio-cli -DBUILD_TESTING=OFF >&2
    given[$platform]=$build/src/$name
  fi
  mkdir -p "$work/programs/$platform"
  programs[$platform]=$work/programs/$platform/$name
  "${strip_tool[$platform]}" -o "${programs[$platform]}" "${given[$platform]}"
  "$TOP/scripts/release/notices.sh" "$form" "$vfile" >"$work/meta/$platform.notices"
  "$TOP/scripts/release/notices.sh" --list "$form" "$vfile" >"$work/meta/$platform.components"
done

# The completion scripts, the same for every architecture, from the program that runs here.
if [ -n "${programs[linux-arm64]:-}" ] && [ -z "${programs[linux-x86_64]:-}" ]; then
  fail "the completion scripts come from the x86-64 program: give --linux-x86_64 too"
fi
if [ -n "${programs[linux-x86_64]:-}" ]; then
  "$TOP/scripts/completion.sh" "$work/meta" "${programs[linux-x86_64]}"
fi

args=(--out "$work/dist" --meta "$work/meta")
linux=()
for platform in "${!programs[@]}"; do
  args+=("--$platform" "${programs[$platform]}")
  [[ $platform == windows* ]] || linux+=("--$platform" "${programs[$platform]}")
done
step "Archives"
python3 "$TOP/scripts/release/pack.py" "${args[@]}" >/dev/null
# The installer downloads from TERVIO_RELEASE_BASE_URL (default the project's release address).
python3 "$TOP/scripts/release/installer.py" "$work/dist" "$version" \
  "${TERVIO_RELEASE_BASE_URL:-}" >&2 || fail "scripts/release/installer.py could not write install.sh"
if [ ${#linux[@]} -gt 0 ]; then
  step "rpm packages"
  python3 "$TOP/scripts/release/rpm.py" --out "$work/dist" --meta "$work/meta" "${linux[@]}" \
    >/dev/null
fi

# The image holds both Linux programs; scripts/release/image.sh exits 3 when podman is unusable.
step "Container image"
image_missing=
if [ -z "${programs[linux-x86_64]:-}" ] || [ -z "${programs[linux-arm64]:-}" ]; then
  image_missing="the image needs both Linux programs"
elif [ ! -x "$TOP/scripts/release/image.sh" ]; then
  image_missing="scripts/release/image.sh is missing"
else
  status=0
  "$TOP/scripts/release/image.sh" --meta "$work/meta" "$work/dist" "$version" \
    "${programs[linux-x86_64]}" "${programs[linux-arm64]}" >&2 || status=$?
  case $status in
    0) ;;
    3) image_missing="podman is unusable here" ;;
    *) fail "scripts/release/image.sh failed (status $status), so no image" ;;
  esac
fi
if [ -n "$image_missing" ]; then
  [ -n "$optional_image" ] ||
    fail "$image_missing, so the container image cannot be made"
  echo "release: $image_missing: the container image was not made"
fi

# The digests a pipeline pins the images by.
if [ -z "$image_missing" ]; then
  python3 "$TOP/scripts/release/provenance.py" digests --out "$work/dist" >/dev/null
fi

step "Bill of materials, checksums"
python3 "$TOP/scripts/release/sbom.py" "${args[@]}" >/dev/null
(cd "$work/dist" && export LC_ALL=C && sha256sum -- * >../SHA256SUMS && mv ../SHA256SUMS .)
if [ -n "${TERVIO_RELEASE_KEY:-}" ]; then
  # A fixed trusted comment: the same key and checksums give the same signature.
  minisign -S -s "$TERVIO_RELEASE_KEY" -m "$work/dist/SHA256SUMS" \
    -x "$work/dist/SHA256SUMS.minisig" -t "tervio-cli $version SHA256SUMS" >&2 ||
    fail "minisign could not sign SHA256SUMS with $TERVIO_RELEASE_KEY"
else
  echo "release: unsigned: TERVIO_RELEASE_KEY names no minisign secret key, so there is no SHA256SUMS.minisig"
fi
(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"

# The provenance statement comes after SHA256SUMS, whose files are its subjects, and is signed on
# its own with the same key.
step "Provenance"
python3 "$TOP/scripts/release/provenance.py" statement --out "$work/dist" --meta "$work/meta" \
  -- scripts/release.sh "${release_words[@]}" >/dev/null
if [ -n "${TERVIO_RELEASE_KEY:-}" ]; then
  minisign -S -s "$TERVIO_RELEASE_KEY" -m "$work/dist/tervio-cli-$version.intoto.jsonl" \
    -t "tervio-cli $version provenance" >&2 ||
    fail "minisign could not sign the provenance statement with $TERVIO_RELEASE_KEY"
fi

# Only now does the output change: the old one is moved aside and the new one renamed in place.
[ ! -e "$out" ] || mv "$out" "$work/old"
mv "$work/dist" "$out"
step "Done: $out"
