#!/usr/bin/env bash
# Runs a Windows program under wine in the build's private wine environment:
#
#   wine-run.sh ROOT PROGRAM [ARGS...]
#
# The toolchain file names it as the cross-compiling emulator (ROOT under the build directory), so
# CTest, test discovery and try_run all go through it. Exit status, standard output and standard
# error are the program's own.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh" "$1" || exit 1
shift

case " $* " in
  *" --gtest_list_tests "*)
    # The C runtime writes "\r\n" for each "\n" on a text-mode stream, and CMake's test discovery
    # reads this listing line by line, where a CR would end up in the suite names. Only the
    # listing is mended; every other run passes the program's bytes through untouched.
    exec 3> >(sed 's/\r$//')
    out_pid=$!
    exec 4> >(sed 's/\r$//' >&2)
    err_pid=$!
    wine "$@" >&3 2>&4 3>&- 4>&-
    status=$?
    exec 3>&- 4>&-
    wait "$out_pid" "$err_pid"
    exit "$status"
    ;;
esac
exec wine "$@"
