#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build tree's own, quietly and
# without Mono or Gecko, so that tests never touch (or depend on) the user's ~/.wine.
set -euo pipefail
: "${TRELKIN_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX="$TRELKIN_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/.ready" ]; then
  # Parallel tests may all find the prefix missing; one of them makes it.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
    touch "$WINEPREFIX/.ready"
  fi
  exec 9>&-
fi
exec wine "$@"
