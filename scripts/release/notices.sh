#!/bin/sh
# Writes the licence texts of the libraries built into one form of tervio-cli:
#
#   notices.sh [--list] FORM [VERSIONS]
#     FORM      linux (the static Linux programs), windows (the .exe) or deb (what the Debian
#               package links statically or carries)
#     VERSIONS  the versions file of the form's prefix (scripts/static/build-deps.sh writes
#               PREFIX/versions.txt, scripts/windows/build-deps.sh
#               PREFIX/share/tervio-cli/win-deps-versions.txt): lines "NAME VERSION", NAME a
#               Debian source or binary package; the Debian source version of each library
#               built from that prefix. The other libraries are the machine's installed packages.
#     --list    one line per library instead: "library|Debian source|version|licence"
#
# Each text is the copyright file that Debian ships with the package the library comes from
# (/usr/share/doc/PACKAGE/copyright); libraries of one Debian source package share one text. The
# licence is the SPDX expression of what the program takes from that package (NOASSERTION where
# the package's parts are under many licences; its text below says which).
set -eu
list=
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
form=${1:-}
versions=${2:-/dev/null}

# library|Debian package whose copyright file holds its licence|forms that link it|licence
libraries='OpenSSL (libssl, libcrypto)|libssl-dev|linux windows|Apache-2.0
libcurl|libcurl4-openssl-dev|linux windows|curl
nghttp2|libnghttp2-dev|linux windows|MIT
zlib|zlib1g-dev|linux windows|Zlib
c-ares|libc-ares-dev|linux|MIT
yaml-cpp|libyaml-cpp-dev|linux windows deb|MIT
inih|libinih-dev|linux windows deb|BSD-3-Clause
{fmt}|libfmt-dev|linux windows deb|MIT
JSON for Modern C++|nlohmann-json3-dev|linux windows deb|MIT
toml++|libtomlplusplus-dev|linux windows deb|MIT
GCC runtime (libstdc++, libgcc)|libstdc++6|linux|GPL-3.0-or-later WITH GCC-exception-3.1
GNU C Library|libc6|linux|LGPL-2.1-or-later
GCC runtime (libstdc++, libgcc) for mingw-w64|gcc-mingw-w64-base|windows|GPL-3.0-or-later WITH GCC-exception-3.1
mingw-w64 runtime (C runtime, winpthreads)|mingw-w64-common|windows|NOASSERTION'

case $form in
  linux) what="the Linux programs" ;;
  windows) what="the Windows program" ;;
  deb) what="the Debian package" ;;
  *) echo "usage: notices.sh linux|windows|deb" >&2 && exit 2 ;;
esac

[ -r "$versions" ] || { echo "notices.sh: cannot read $versions" >&2 && exit 2; }

# One line per library: "source|version|package|library|licence", the version the prefix's file
# names for the source or the package, else the installed package's.
rows=$(printf '%s\n' "$libraries" | while IFS='|' read -r library package forms licence; do
  case " $forms " in *" $form "*) ;; *) continue ;; esac
  dpkg-query -W -f='${source:Package}|${source:Version}|'"$package|$library|$licence"'\n' \
    "$package" | head -n 1
done | awk -F'|' -v OFS='|' '
  FILENAME == ARGV[1] { built[$0] = 1; next }
  { for (line in built) {
      split(line, w, " ")
      if (w[1] == $1 || w[1] == $3) $2 = w[2]
    }
    print }' "$versions" -)
if [ -n "$list" ]; then
  printf '%s\n' "$rows" | awk -F'|' -v OFS='|' '{ print $4, $1, $2, $5 }'
  exit 0
fi

# The sections: "source|version|package|library, library, ...|licence" in the order of the list
# above.
sections=$(printf '%s\n' "$rows" | awk -F'|' '
  !($1 in libs) { order[++n] = $1; head[$1] = $1 "|" $2 "|" $3; libs[$1] = $4; lic[$1] = $5; next }
  { libs[$1] = libs[$1] ", " $4 }
  END { for (i = 1; i <= n; i++) print head[order[i]] "|" libs[order[i]] "|" lic[order[i]] }')

printf 'Third-party software in %s of tervio-cli\n\n' "$what"
printf 'tervio-cli itself is under the MIT licence (LICENSE). It is built with the libraries\n'
printf "below; each licence text is the one Debian ships with the library's package.\n\n"
printf '%s\n' "$sections" | while IFS='|' read -r source version package libs licence; do
  printf '  %s: Debian source package %s %s (%s)\n' "$libs" "$source" "$version" "$licence"
done

# The LGPL asks a statically linked program to let its users obtain the library's source and
# relink the program with a changed library.
lgpl=$(printf '%s\n' "$sections" | awk -F'|' '$5 ~ /LGPL/ { print $1 " " $2 }')
if [ -n "$lgpl" ]; then
  top=$(dirname "$0")/../..
  commit=$(git -C "$top" rev-parse HEAD 2>/dev/null || echo unknown)
  version=$(TOP=$top bash -c '. "$TOP/scripts/lib.sh" && project_version')
  printf '\nSource code and relinking\n\n'
  printf '%s\n' "$lgpl" | while read -r source source_version; do
    printf "The corresponding source of the LGPL library above is Debian's source package\n"
    printf '%s %s: on Debian, "apt-get source %s=%s"; snapshot.debian.org keeps it\n' \
      "$source" "$source_version" "$source" "$source_version"
    printf 'under package/%s/%s/.\n' "$source" "$source_version"
  done
  printf "The source of tervio-cli %s is the project's repository at commit\n%s.\n" \
    "$version" "$commit"
  printf "To relink tervio-cli with a changed library, put that library's static archive in\n"
  printf "place of Debian's and build from source with -DTERVIO_STATIC=ON, as CONTRIBUTING.md\n"
  printf '("The static programs") shows.\n'
fi
rule='==============================================================================='
printf '%s\n' "$sections" | while IFS='|' read -r source version package libs licence; do
  printf '\n%s\n%s (Debian source package %s %s)\n%s\n\n' "$rule" "$libs" "$source" "$version" \
    "$rule"
  cat "/usr/share/doc/$package/copyright"
done
