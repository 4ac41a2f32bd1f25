#!/usr/bin/env bash
# The rpm packages of a release folder as a user of an rpm-based system meets them: each one is
# installed into an empty root (rpm --root DIR --nodeps -i), its files are where
# scripts/release/layout.txt says, the installed program prints its version there (chroot; the
# arm64 one under qemu), its help screen is the expected one, the bash
# script completes the program, and rpmlint finds no error (tests/release/rpmlint.toml says what
# it is told to overlook, and why). Needs root.
#
#   rpm_test.sh DIST VERSION ROOT_HELP
set -euo pipefail
dist=$1 version=$2 root_help=$3
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

rpms=("$dist"/tervio-cli-"$version"-1.*.rpm)
[ -e "${rpms[0]}" ] || { echo "FAIL: no tervio-cli-$version-1.*.rpm in $dist" && exit 1; }
paths=$(awk '!/^#/ && NF == 6 && $5 != "-" { print $5 }' "$TOP/scripts/release/layout.txt")
for rpm in "${rpms[@]}"; do
  name=$(basename "$rpm")
  arch=${name%.rpm}
  arch=${arch##*.}
  info=$(rpm -qpi "$rpm")
  for field in "Name        : tervio-cli" "Version     : $version" "Architecture: $arch" \
    "License     : MIT" "Build Host  : reproducible"; do
    grep -qxF "$field" <<<"$info" || fail "$name: rpm -qpi shows no '$field'"
  done
  listed=$(rpm -qpl "$rpm")
  root=$work/root-$arch
  mkdir "$root"
  # --ignorearch: the arm64 package on another machine. Debian's rpm warns on every install.
  if ! rpm --root "$root" --nodeps --ignorearch -i "$rpm" 2>"$work/rpm.log"; then
    fail "$name: rpm --root -i: $(cat "$work/rpm.log")"
    continue
  fi
  for path in $paths; do
    grep -qxF "$path" <<<"$listed" || fail "$name: rpm -qpl does not list $path"
    [ -s "$root$path" ] || fail "$name: $path is not installed"
  done
  gzip -t "$root/usr/share/man/man1/tervio-cli.1.gz" || fail "$name: the manual page is no gzip file"
  # The completion script, loaded from where bash-completion looks for it, completes the program.
  bash -c '. "$1" && complete -p tervio-cli' sh \
    "$root/usr/share/bash-completion/completions/tervio-cli" >/dev/null ||
    fail "$name: the bash script completes no tervio-cli"

  # The arm64 program runs under qemu, copied into the root (it is static too).
  run=(/usr/bin/tervio-cli)
  if [ "$arch" != "$(uname -m)" ]; then
    qemu=$(command -v "qemu-$arch-static" || true)
    if [ -z "$qemu" ]; then
      echo "$name: the installed program not run: no qemu-$arch-static"
      continue
    fi
    cp "$qemu" "$root/qemu"
    run=(/qemu /usr/bin/tervio-cli)
  fi
  printf 'tervio-cli version %s\n' "$version" >"$work/version"
  chroot "$root" "${run[@]}" --version >"$work/out" 2>&1 || fail "$name: --version in the root"
  cmp -s "$work/version" "$work/out" || fail "$name: --version in the root: $(cat "$work/out")"
  env -i HOME=/ "$(command -v chroot)" "$root" "${run[@]}" --help >"$work/out" 2>&1 || true
  cmp -s "$root_help" "$work/out" || fail "$name: --help in the root differs"
done

# rpmlint: errors fail, warnings are shown.
rpmlint -c "$TOP/tests/release/rpmlint.toml" "${rpms[@]}" >"$work/rpmlint" 2>&1 || true
grep -E ': [EW]: ' "$work/rpmlint" | sed 's/^/  rpmlint: /' || true
grep -q ' 0 errors' "$work/rpmlint" || fail "rpmlint reports errors"

finish || exit 1
echo "ok: ${rpms[*]##*/}: installed into empty roots and run there; rpmlint finds no error"
