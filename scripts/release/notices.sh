#!/bin/sh
# Writes the licence texts of the libraries built into one form of tervio-cli:
#
#   notices.sh FORM   linux (the static Linux programs), windows (the .exe) or deb (what the
#                     Debian package links statically or carries)
#
# Each text is the copyright file that Debian ships with the package the library comes from
# (/usr/share/doc/PACKAGE/copyright); libraries of one Debian source package share one text. The
# Windows program links the same Debian sources, cross-built, and mingw-w64's runtime.
set -eu
form=${1:-}

# library|Debian package whose copyright file holds its licence|forms that link it
libraries='OpenSSL (libssl, libcrypto)|libssl-dev|linux windows
libcurl|libcurl4-openssl-dev|linux windows
nghttp2|libnghttp2-dev|linux windows
zlib|zlib1g-dev|linux windows
c-ares|libc-ares-dev|linux
yaml-cpp|libyaml-cpp-dev|linux windows deb
RE2|libre2-dev|linux windows deb
inih|libinih-dev|linux windows deb
{fmt}|libfmt-dev|linux windows deb
JSON for Modern C++|nlohmann-json3-dev|linux windows deb
toml++|libtomlplusplus-dev|linux windows deb
GCC runtime (libstdc++, libgcc)|libstdc++6|linux
GNU C Library|libc6|linux
GCC runtime (libstdc++, libgcc) for mingw-w64|gcc-mingw-w64-base|windows
mingw-w64 runtime (C runtime, winpthreads)|mingw-w64-common|windows'

case $form in
  linux) what="the Linux programs" ;;
  windows) what="the Windows program" ;;
  deb) what="the Debian package" ;;
  *) echo "usage: notices.sh linux|windows|deb" >&2 && exit 2 ;;
esac

# The sections: "source|version|package|library, library, ..." in the order of the list above.
sections=$(printf '%s\n' "$libraries" | while IFS='|' read -r library package forms; do
  case " $forms " in *" $form "*) ;; *) continue ;; esac
  dpkg-query -W -f='${source:Package}|${source:Version}|'"$package|$library"'\n' "$package" |
    head -n 1
done | awk -F'|' '
  !($1 in libs) { order[++n] = $1; head[$1] = $1 "|" $2 "|" $3; libs[$1] = $4; next }
  { libs[$1] = libs[$1] ", " $4 }
  END { for (i = 1; i <= n; i++) print head[order[i]] "|" libs[order[i]] }')

printf 'Third-party software in %s of tervio-cli\n\n' "$what"
printf 'tervio-cli itself is under the MIT licence (LICENSE). It is built with the libraries\n'
printf "below; each licence text is the one Debian ships with the library's package.\n\n"
printf '%s\n' "$sections" | while IFS='|' read -r source version package libs; do
  printf '  %s: Debian source package %s %s\n' "$libs" "$source" "$version"
done
rule='==============================================================================='
printf '%s\n' "$sections" | while IFS='|' read -r source version package libs; do
  printf '\n%s\n%s (Debian source package %s %s)\n%s\n\n' "$rule" "$libs" "$source" "$version" \
    "$rule"
  cat "/usr/share/doc/$package/copyright"
done
