#!/bin/sh
# Installs tervio-cli from a release, checked before anything of it is unpacked:
#
#   sh install.sh [--sums FILE]
#
# It picks the archive of this system (Linux x86-64 or arm64; Windows x86-64 under Git Bash or
# MSYS, where it takes the zip), downloads it with curl or wget from the folder where the
# release's files lie side by side, and checks its SHA-256 against the one written into this
# script when the release was made (scripts/release/installer.py), with sha256sum,
# `shasum -a 256` or openssl. Only then is the program unpacked and moved into place by one
# rename: a failed run leaves nothing behind, and no file it did not check is ever made
# executable. Every failure is one line on standard error and status 1.
#
#   TERVIO_INSTALL_DIR       the folder to install into; default /usr/local/bin when it is
#                            writable, else $HOME/.local/bin
#   TERVIO_INSTALL_BASE_URL  the folder of the release's files (a mirror); default the release's
#                            download address
#   TERVIO_INSTALL_VERSION   the version to install; default the release of this script
#   TERVIO_INSTALL_CACHE     a folder to keep the checked archive in: an archive found there is
#                            checked like a download and used instead of one
#   TERVIO_INSTALL_PUBKEY    a minisign public key (minisign.pub): SHA256SUMS and its signature
#                            are downloaded too, the signature verified with minisign, and the
#                            archive's line in SHA256SUMS compared with this script's
#
# --sums FILE trusts the SHA-256 lines of FILE ("HASH  NAME", as sha256sum writes them) instead
# of the ones written into this script: the GitHub Action passes the table of its own checkout.
set -eu
unset CDPATH

# Written in by scripts/release/installer.py when a release is made.
RELEASE_VERSION=
RELEASE_BASE_URL=
release_sums() {
  cat <<'SUMS'
SUMS
}

# Everything made so far, removed on every way out but success.
tmp=
staged=
cleanup() {
  if [ -n "$staged" ]; then rm -f "$staged"; fi
  if [ -n "$tmp" ]; then rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

die() {
  printf 'install: %s\n' "$*" >&2
  exit 1
}

sums_file=
while [ $# -gt 0 ]; do
  case $1 in
    --sums)
      [ $# -ge 2 ] || die "--sums needs a file"
      sums_file=$2
      shift 2
      ;;
    *) die "unknown argument (usage: sh install.sh [--sums FILE])" ;;
  esac
done

# The trusted checksum lines: of --sums FILE, or this script's own.
trusted_sums() {
  if [ -n "$sums_file" ]; then cat -- "$sums_file"; else release_sums; fi
}
if [ -n "$sums_file" ] && [ ! -r "$sums_file" ]; then
  die "cannot read the checksum table $sums_file"
fi

# The version: given, or this script's release, or the last one the table lists.
version=${TERVIO_INSTALL_VERSION:-$RELEASE_VERSION}
if [ -z "$version" ]; then
  version=$(trusted_sums | sed -n 's/^[0-9a-f]\{64\} [ *]tervio-cli-\([^ ]*\)-linux-x86_64\.tar\.gz$/\1/p' |
    tail -n 1)
fi
[ -n "$version" ] || die "no version to install: set TERVIO_INSTALL_VERSION"
case $version in
  [0-9]*) ;;
  *) die "TERVIO_INSTALL_VERSION must start with a digit" ;;
esac
case $version in
  *[!0-9A-Za-z.+~-]*) die "TERVIO_INSTALL_VERSION may hold only letters, digits and . + ~ -" ;;
esac

base_url=${TERVIO_INSTALL_BASE_URL:-$RELEASE_BASE_URL}
[ -n "$base_url" ] || die "no address to download from: set TERVIO_INSTALL_BASE_URL"
case $base_url in
  https://?* | http://?*) ;;
  *) die "TERVIO_INSTALL_BASE_URL must start with https:// or http://" ;;
esac
case $base_url in
  *[!0-9A-Za-z._~:/@%+=,-]*)
    die "TERVIO_INSTALL_BASE_URL may hold only letters, digits and . _ ~ : / @ % + = , -" ;;
esac
base_url=${base_url%/}

# This system's archive.
system=$(uname -s)
machine=$(uname -m)
case $system in
  Linux)
    case $machine in
      x86_64 | amd64) platform=linux-x86_64 ;;
      aarch64 | arm64) platform=linux-arm64 ;;
      *) platform= ;;
    esac
    ext=tar.gz program=tervio-cli
    ;;
  MINGW* | MSYS* | CYGWIN*)
    case $machine in
      x86_64 | amd64) platform=windows-x86_64 ;;
      *) platform= ;;
    esac
    ext=zip program=tervio-cli.exe
    ;;
  *) platform= ;;
esac
[ -n "$platform" ] || die "no tervio-cli archive for $system $machine (there are Linux x86-64 and arm64, and Windows x86-64)"
folder=tervio-cli-$version-$platform
archive=$folder.$ext

# Its checksum: exactly one line of the table names it.
expected=$(trusted_sums | awk -v name="$archive" 'NF == 2 && ($2 == name || $2 == "*" name) { print $1 }' |
  sort -u)
case $expected in
  "") die "no SHA-256 for $archive in the checksums this installer trusts: release $version has no archive for $platform, or is not known to it" ;;
  *[!0-9a-f]*) die "the checksums this installer trusts list $archive more than once, or not as a SHA-256" ;;
esac
[ ${#expected} -eq 64 ] || die "the checksum this installer trusts for $archive is no SHA-256"

# The tools, before anything is downloaded.
if command -v sha256sum >/dev/null 2>&1; then
  digest() { sha256sum <"$1" | cut -c1-64; }
elif command -v shasum >/dev/null 2>&1; then
  digest() { shasum -a 256 <"$1" | cut -c1-64; }
elif command -v openssl >/dev/null 2>&1; then
  digest() { openssl dgst -sha256 <"$1" | sed 's/^.*= *//'; }
else
  die "no sha256sum, shasum or openssl to check the download with; nothing was installed"
fi
if command -v curl >/dev/null 2>&1; then
  fetch() {
    # Errors are told by status, in one line of ours: curl's own text is left out.
    code=$(curl -sL --proto =https,http --proto-redir =https,http --connect-timeout 30 \
      -w '%{http_code}' -o "$2" -- "$1") || die "could not download $1 (curl exit status $?)"
    [ "$code" = 200 ] || die "could not download $1 (the server answered $code)"
  }
elif command -v wget >/dev/null 2>&1; then
  fetch() {
    wget -q -T 30 -O "$2" -- "$1" ||
      die "could not download $1 (wget exit status $?; 8 is an error answer such as 404)"
  }
else
  die "no curl or wget to download with"
fi
if [ "$ext" = zip ]; then
  command -v unzip >/dev/null 2>&1 || die "no unzip to unpack $archive with"
fi
if [ -n "${TERVIO_INSTALL_PUBKEY:-}" ]; then
  [ -r "$TERVIO_INSTALL_PUBKEY" ] || die "cannot read the public key TERVIO_INSTALL_PUBKEY=$TERVIO_INSTALL_PUBKEY"
  command -v minisign >/dev/null 2>&1 ||
    die "TERVIO_INSTALL_PUBKEY is set, but there is no minisign to verify the signature with"
fi

# The folder: given, else /usr/local/bin when writable, else ~/.local/bin.
if [ -n "${TERVIO_INSTALL_DIR:-}" ]; then
  dir=$TERVIO_INSTALL_DIR
elif [ -d /usr/local/bin ] && [ -w /usr/local/bin ]; then
  dir=/usr/local/bin
else
  [ -n "${HOME:-}" ] || die "no HOME for ~/.local/bin: set TERVIO_INSTALL_DIR"
  dir=$HOME/.local/bin
fi
mkdir -p -- "$dir" 2>/dev/null || die "cannot make the folder $dir"
dir=$(cd -- "$dir" && pwd)
# Staged in the folder itself, so that the last step is a rename within one file system.
staged=$(mktemp "$dir/.tervio-cli.XXXXXX" 2>/dev/null) ||
  die "cannot write into $dir: set TERVIO_INSTALL_DIR to a folder you can write"
tmp=$(mktemp -d 2>/dev/null) || die "cannot make a temporary folder"

# The archive: the cached one when it checks, else downloaded and checked.
got=
cache=${TERVIO_INSTALL_CACHE:-}
if [ -n "$cache" ] && [ -f "$cache/$archive" ]; then
  got=$(digest "$cache/$archive")
  if [ "$got" = "$expected" ]; then
    cp -- "$cache/$archive" "$tmp/$archive"
  else
    echo "install: the cached $archive does not check: downloading it again" >&2
    got=
  fi
fi
if [ -z "$got" ] || [ "$got" != "$expected" ]; then
  fetch "$base_url/$archive" "$tmp/$archive"
  got=$(digest "$tmp/$archive")
  [ "$got" = "$expected" ] ||
    die "$archive from $base_url is not the release's (SHA-256 $got, expected $expected); nothing was installed"
  if [ -n "$cache" ]; then
    if ! { mkdir -p -- "$cache" && cp -- "$tmp/$archive" "$cache/.$archive.part" &&
      mv -f -- "$cache/.$archive.part" "$cache/$archive"; }; then
      die "cannot keep the archive in TERVIO_INSTALL_CACHE=$cache"
    fi
  fi
fi

# The signature, when a key is given: SHA256SUMS verified, and its line for the archive ours.
if [ -n "${TERVIO_INSTALL_PUBKEY:-}" ]; then
  fetch "$base_url/SHA256SUMS" "$tmp/SHA256SUMS"
  fetch "$base_url/SHA256SUMS.minisig" "$tmp/SHA256SUMS.minisig"
  minisign -q -Vm "$tmp/SHA256SUMS" -x "$tmp/SHA256SUMS.minisig" -p "$TERVIO_INSTALL_PUBKEY" \
    >/dev/null 2>&1 || die "SHA256SUMS.minisig does not verify with $TERVIO_INSTALL_PUBKEY; nothing was installed"
  signed=$(awk -v name="$archive" 'NF == 2 && ($2 == name || $2 == "*" name) { print $1 }' \
    "$tmp/SHA256SUMS")
  [ "$signed" = "$expected" ] ||
    die "the signed SHA256SUMS does not list $archive with the SHA-256 this installer trusts"
fi

# Unpacked only now, the one program alone, then made executable and renamed into place.
mkdir "$tmp/unpacked"
if [ "$ext" = zip ]; then
  unzip -q -o "$tmp/$archive" "$folder/$program" -d "$tmp/unpacked" >/dev/null 2>&1 ||
    die "cannot unpack $folder/$program from $archive"
else
  tar -xzf "$tmp/$archive" -C "$tmp/unpacked" "$folder/$program" >/dev/null 2>&1 ||
    die "cannot unpack $folder/$program from $archive"
fi
[ -f "$tmp/unpacked/$folder/$program" ] || die "$archive holds no $folder/$program"
cat -- "$tmp/unpacked/$folder/$program" >"$staged" || die "cannot write into $dir"
chmod 755 "$staged" || die "cannot make $staged executable"
mv -f -- "$staged" "$dir/$program" || die "cannot move the program into $dir"
staged=
echo "installed tervio-cli $version in $dir/$program"
