# Sourced: the private wine environment that the Windows build's programs run in.
#
#   . scripts/windows/wine-env.sh ROOT
#
# ROOT (under the build directory) holds the wine prefix (ROOT/prefix) and the home directory wine
# runs with (ROOT/home). The prefix is made once with `wineboot -i`, before any program runs in it,
# since wine otherwise reports the prefix update on the program's standard error. A wine server is
# then kept up for the whole test run, so each program starts in a fraction of the time a cold start
# takes; it lingers TERVIO_WINE_LINGER seconds (60 by default) after the last program ends, and
# tervio_wine_stop ends it at once. The set-up returns once the new server's boot has ended, so no
# test program starts beside it. Returns non-zero with the tail of the log when the prefix cannot be
# made.

tervio_wine_root=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
export WINEPREFIX="$tervio_wine_root/prefix"
export HOME="$tervio_wine_root/home"
export WINEARCH=win64
export WINEDEBUG=-all
# No desktop menus, no .NET or HTML engine installs (they would ask to download).
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

# tervio_wine_stop: ends the wine server of this prefix (and anything still running in it).
tervio_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# tervio_wine_booting: whether a wineboot of this prefix still runs. The first program of a new
# server starts one, and it may go on setting the prefix up (registry keys, services) for seconds
# after that program has ended; a program started meanwhile races with it (a test program so
# started has failed at once, without a word).
tervio_wine_booting() {
  local dir cmd
  for dir in /proc/[0-9]*; do
    read -r -d '' cmd <"$dir/cmdline" 2>/dev/null || continue
    case $cmd in
      *'\wineboot.exe') tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
        return 0 ;;
    esac
  done
  return 1
}

# Parallel test programs may all arrive before the prefix exists: one makes it, the others wait.
(
  flock 9
  if [ ! -e "$WINEPREFIX/.tervio-ready" ]; then
    mkdir -p "$HOME"
    rm -rf "$WINEPREFIX"
    if ! wineboot -i >"$tervio_wine_root/wineboot.log" 2>&1 9>&-; then
      echo "wine-env: could not make the wine prefix $WINEPREFIX:" >&2
      tail -n 20 "$tervio_wine_root/wineboot.log" >&2
      exit 1
    fi
    # wineboot leaves a short-lived server behind; the persistent one below replaces it.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.tervio-ready"
  fi
  # Exits at once, with status 2, when this prefix already has a server. The server must hold
  # neither the lock nor the caller's output pipes, which CTest reads until they close.
  if wineserver "-p${TERVIO_WINE_LINGER:-60}" </dev/null >/dev/null 2>&1 9>&-; then
    # A new server starts the prefix's background services with the first program, and they keep
    # that program's standard error open for as long as they run: start them here, on /dev/null.
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    # Only a prefix whose boot has ended is ready; the others wait on the lock meanwhile.
    for _ in $(seq 600); do
      tervio_wine_booting || break
      sleep 0.1
    done
  fi
) 9>"$tervio_wine_root/lock" || return 1
