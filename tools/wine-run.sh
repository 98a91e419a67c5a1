#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build tree's own, quietly and
# without Mono or Gecko, so that tests never touch (or depend on) the user's ~/.wine.
#
#   wine-run.sh PROGRAM [ARGS...]            runs it (making the prefix first if need be)
#   wine-run.sh --captured PROGRAM [ARGS...]  the same, its output passed on when it ends
#   wine-run.sh --start-server                makes the prefix and starts a wineserver, with
#                                             Wine's background processes, that stays
#   wine-run.sh --stop-server                 ends it, and whatever still runs in the prefix
#
# The Wine process that starts the wineserver, or one of Wine's background processes (the
# services, the desktop), passes its standard output and error on to it. A test run plainly
# would then look unfinished to CTest until that process ends, seconds after the last test;
# --captured gives the program files for its output instead, and copies them out when the
# program itself has ended. (Its output then is a file, not a pipe.)
set -euo pipefail
: "${TRELKIN_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX="$TRELKIN_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32

mode=run
case "${1-}" in
  --stop-server)
    wineserver -k >/dev/null 2>&1 || true
    exit 0
    ;;
  --start-server)
    exec </dev/null >/dev/null 2>&1
    mkdir -p "$WINEPREFIX"
    wineserver -p || true  # fails when one is running already
    staying=1
    # A call into user32 brings up the services, the desktop and RPC processes.
    set -- rundll32.exe user32.dll,GetDesktopWindow
    ;;
  --captured)
    mode=captured
    shift
    ;;
esac

if [ ! -f "$WINEPREFIX/.ready" ]; then
  # Parallel tests may all find the prefix missing; one of them makes it.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineboot --init >/dev/null 2>&1 || true
    # Let a server of its own finish writing the new prefix (one that stays never ends).
    [ -n "${staying-}" ] || wineserver --wait || true
    touch "$WINEPREFIX/.ready"
  fi
  exec 9>&-
fi

if [ "$mode" = run ]; then
  exec wine "$@"
fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
