#!/usr/bin/env bash
# Runs the shell blocks of README.md as a new user would, in order, in one bash session:
#
#   tests/readme/readme_test.sh [DIST_DIR]
#
# Each ```sh block runs unless the line above its fence is "<!-- not run: REASON -->" (a block
# that needs the real service, or that would change the machine for good); a block under
# "<!-- run with the release archives -->" runs only when DIST_DIR is given. The line that starts
# the test command itself is left out of any block: it is what runs this test. Each block runs in
# its own shell, from the top of the checkout, as a reader who pastes it into a new terminal.
#
# The blocks run in a fresh copy of the checkout's tracked files, with a fresh home, as root in
# a private mount namespace whose /usr/local and /etc/fish/completions are empty tmpfs, so
# installing "system-wide" leaves the machine as it was. Compilations go through ccache when it is
# installed, taking the objects that the test command's stages compiled. `sudo` is a function
# that runs its command: root has no need of it. The release archives of DIST_DIR (when given)
# are in the working directory, as if downloaded. A block's `apt-get install` installs what is
# missing and changes no installed package (scripts/lib.sh's ensure_packages).
# Exits 1 at the first block that fails, showing it.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
dist=${1:-}

if [ "$(id -u)" -ne 0 ]; then
  echo "readme test: needs root (a private mount namespace)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/checkout" "$work/home"
git -C "$TOP" ls-files -z | (cd "$TOP" && xargs -0 tar -cf - --no-recursion) |
  tar -xf - -C "$work/checkout"
if [ -n "$dist" ]; then cp "$dist"/* "$work/checkout/"; fi

# The blocks as one script, each announced before it runs.
python3 "$TOP/tests/readme/blocks.py" "$TOP/README.md" "$dist" >"$work/blocks.sh"

# The machine's compiler cache, which the fresh home would hide.
ccache_dir=$(ccache -k cache_dir 2>/dev/null || true)

# shellcheck disable=SC2016 # the inner script expands its own arguments
unshare -m --propagation private bash -c '
  set -e
  mount -t tmpfs tmpfs /usr/local
  mkdir -p /usr/local/bin /usr/local/share/man
  if [ -d /etc/fish/completions ]; then mount -t tmpfs tmpfs /etc/fish/completions; fi
  cd "$1"
  export HOME=$2
  if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$1 CCACHE_NOHASHDIR=1 CCACHE_DIR=$4
    # The README builds what the test command built with -Werror, which ccache leaves out of its
    # key (scripts/test.sh): the copy takes those objects. It stores nothing itself, so an object
    # compiled here with warnings can never stand in for a -Werror compile.
    export CCACHE_IGNOREOPTIONS=-Werror CCACHE_READONLY=1
  fi
  sudo() { "$@"; }
  checkout=$1
  apt-get() {
    if [ "${1:-}" != install ]; then
      command apt-get "$@"
      return
    fi
    local packages=() word
    for word in "${@:2}"; do [[ $word == -* ]] || packages+=("$word"); done
    (TOP=$checkout && . "$checkout/scripts/lib.sh" && ensure_packages "${packages[@]}")
  }
  set -euo pipefail
  . "$3"
' readme "$work/checkout" "$work/home" "$work/blocks.sh" "$ccache_dir"
echo "README blocks: all ran"
