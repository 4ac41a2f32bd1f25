#!/usr/bin/env bash
# The Debian package and `cmake --install`, checked as a user meets them: the package is built
# from the release build, unpacked into a temporary root with dpkg-deb, and its program, files,
# manual page and declared dependencies are looked at from there.
#
# Usage: package_test.sh CMAKE CPACK BUILD_DIR VERSION ROOT_HELP
#   ROOT_HELP     the expected `tervio-cli --help` screen
# shellcheck disable=SC2016 # the scripts for the shells under test are single-quoted on purpose
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4 root_help=$5
license=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/LICENSE

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

# -- The package
if ! (cd "$build" && "$cpack" -G DEB) >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
deb=$build/tervio-cli_${version}_$(dpkg --print-architecture).deb
root=$work/root
dpkg-deb -x "$deb" "$root"

# files PREFIX ZSH_DIR: the files installed under PREFIX, zsh's completion under ZSH_DIR.
files() {
  {
    echo "$1/bin/tervio-cli"
    echo "$1/share/bash-completion/completions/tervio-cli"
    echo "$1/share/doc/tervio-cli/copyright"
    echo "$1/share/fish/vendor_completions.d/tervio-cli.fish"
    echo "$1/share/man/man1/tervio-cli.1.gz"
    echo "$1/share/zsh/$2/_tervio-cli"
  } | LC_ALL=C sort
}
files ./usr vendor-completions >"$work/expected"
(cd "$root" && find . ! -type d | LC_ALL=C sort) >"$work/actual"
same "the package's files" "$work/expected" "$work/actual"
(cd "$root" && find . -type d -empty) >"$work/actual"
same "the package's empty directories" /dev/null "$work/actual"

# Declared dependencies, by package name: the C library, and the system's libcurl, which is
# opened at run time; nothing linked statically (libstdc++, yaml-cpp, inih).
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g' | LC_ALL=C sort >"$work/actual"
printf 'libc6\nlibcurl4\n' >"$work/expected"
same "the declared dependencies" "$work/expected" "$work/actual"

# -- The packaged program, with a clean environment and an empty home directory.
# run NAME WORDS...: runs it; standard output in $work/out, and standard error must be empty
# and the status 0.
run() {
  local name=$1 status=0
  shift
  env -i HOME="$work/home" PATH="$root/usr/bin:/usr/bin:/bin" LC_ALL=C.UTF-8 \
    "$root/usr/bin/tervio-cli" "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  same "$name: standard error" /dev/null "$work/err"
}
run "--version" --version
printf 'tervio-cli version %s\n' "$version" >"$work/expected"
same "--version" "$work/expected" "$work/out"
run "--help" --help
same "--help" "$root_help" "$work/out"

# A request opens the system's libcurl. The proxy, a closed port on loopback, refuses the connection: nothing leaves the machine, and the
# failure is libcurl's own.
status=0
env -i HOME="$work/home" PATH=/usr/bin:/bin HTTPS_PROXY=http://127.0.0.1:1 \
  "$root/usr/bin/tervio-cli" ruvo -u user -p pass --vcs_provider gitlab --git_auto_merge false \
  --git_clone_url https://git.example/team/app.git --git_branch_target main \
  --git_tervio_user bot --git_tervio_token token >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a request: exit status $status"
grep -qF "Failed to connect to 127.0.0.1 port 1" "$work/err" ||
  fail "a request: not libcurl's connection failure: $(cat "$work/err")"

# Each completion file is what the program writes, and lies where the shell of this system looks
# for completions of a command: bash-completion's directory, zsh's fpath, fish's vendor path.
declare -A script=(
  [bash]=/usr/share/bash-completion/completions/tervio-cli
  [zsh]=/usr/share/zsh/vendor-completions/_tervio-cli
  [fish]=/usr/share/fish/vendor_completions.d/tervio-cli.fish
)
for shell in bash zsh fish; do
  run "completion $shell" completion "$shell"
  same "completion $shell: the installed file" "$root${script[$shell]}" "$work/out"
done
pkg-config --variable=completionsdir bash-completion >"$work/dirs"
contains "bash-completion's directory" "$work/dirs" "$(dirname "${script[bash]}")"
zsh -f -c 'print -l -- $fpath' >"$work/dirs"
contains "zsh's fpath" "$work/dirs" "$(dirname "${script[zsh]}")"
env -i HOME="$work/home" fish -c 'printf "%s\n" $fish_complete_path' >"$work/dirs"
contains "fish's completion path" "$work/dirs" "$(dirname "${script[fish]}")"

# And each shell's own loader, pointed at the unpacked root, finds the file and gets the packaged
# program's answers.
shell_env=(env -i HOME="$work/home" PATH="$root/usr/bin:/usr/bin:/bin" LC_ALL=C.UTF-8)
printf 'completion\nhelp\nruvo\n' >"$work/expected"
"${shell_env[@]}" XDG_DATA_DIRS="$root/usr/share" bash --norc --noprofile -c '
  . /usr/share/bash-completion/bash_completion
  __load_completion tervio-cli || exit 1
  compopt() { :; }
  COMP_WORDS=(tervio-cli ""); COMP_CWORD=1; COMP_LINE="tervio-cli "; COMP_POINT=11; COMP_TYPE=9
  spec=$(complete -p tervio-cli) && function=${spec#* -F } && function=${function%% *}
  "$function" tervio-cli "" tervio-cli
  printf "%s\n" "${COMPREPLY[@]}"' >"$work/actual" 2>&1 || true
same "bash-completion loads the script" "$work/expected" "$work/actual"
"${shell_env[@]}" zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D
  print -r -- "${_comps[tervio-cli]}"' zsh "$root$(dirname "${script[zsh]}")" \
  >"$work/actual" 2>&1 || true
echo _tervio-cli >"$work/expected"
same "zsh's compinit finds the function" "$work/expected" "$work/actual"
"${shell_env[@]}" fish --no-config -c 'set -p fish_complete_path $argv[1]
  complete -C "tervio-cli " | string replace -r "\t.*" ""' "$root$(dirname "${script[fish]}")" \
  >"$work/actual" 2>&1 || true
printf 'completion\nhelp\nruvo\n' >"$work/expected"
same "fish loads the script" "$work/expected" "$work/actual"

# -- The licence: the project's own first, then the licence texts of the libraries built in.
copyright=$root/usr/share/doc/tervio-cli/copyright
head -c "$(wc -c <"$license")" "$copyright" >"$work/actual"
same "the copyright file starts with LICENSE" "$license" "$work/actual"
for library in yaml-cpp inih toml++; do
  grep -q "^$library.*(Debian source package " "$copyright" ||
    fail "the copyright file lacks the licence of $library"
done

# -- The manual page renders without warnings, names this version, and documents every flag that
# the help screens show.
page=$root/usr/share/man/man1/tervio-cli.1.gz
status=0
LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "man -l: exit status $status"
same "man -l: warnings" /dev/null "$work/err"
zcat "$page" | head -n 1 >"$work/actual"
grep -qF "\"tervio-cli $version\"" "$work/actual" ||
  fail "the page's title line names another version: $(cat "$work/actual")"
for words in "--help" "ruvo --help" "completion bash --help"; do
  # shellcheck disable=SC2086 # the words are split on purpose
  run "$words" $words
  # The flag lines: "  -u, --user string   User (required)", "      --config string   ...".
  sed -n 's/^  \(-[a-zA-Z], \|    \)\(--[a-z][a-z_-]*\).*/\2/p' "$work/out" >>"$work/flags"
done
while read -r flag; do
  grep -qE -- "(^|[^a-z_-])$flag([^a-z_-]|$)" "$work/page" || fail "the manual page lacks $flag"
done < <(sort -u "$work/flags")

# -- `cmake --install` puts the same files in place (zsh's under site-functions).
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
files . site-functions >"$work/expected"
(cd "$work/prefix" && find . ! -type d | LC_ALL=C sort) >"$work/actual"
same "cmake --install: the files" "$work/expected" "$work/actual"
for file in bash-completion/completions/tervio-cli fish/vendor_completions.d/tervio-cli.fish \
  man/man1/tervio-cli.1.gz; do
  cmp -s "$work/prefix/share/$file" "$root/usr/share/$file" || fail "cmake --install: $file differs"
done
cmp -s "$work/prefix/share/zsh/site-functions/_tervio-cli" "$root${script[zsh]}" ||
  fail "cmake --install: _tervio-cli differs"

finish
echo "ok: $deb"
