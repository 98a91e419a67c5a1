#!/usr/bin/env bash
# Takes a picture of the options dialog as trelkin.dll shows it under Wine: builds the
# Windows preset's plug-in and show_options (which opens the dialog through the plug-in's
# ShowConfig slot, as the player does), shows it on a display of its own (Xvfb), saves the
# dialog's window as a PNG, closes the dialog, and prints the PNG's path.
#
#   screenshot.sh [OUT.png]     default: build/windows/options-dialog.png
#
# The dialog shows the settings stored in the build's Wine prefix (build/windows/wineprefix),
# the defaults when there are none. Wine draws the dialog's frame and caption itself, as
# there is no window manager on the display.
source "$(dirname "$0")/lib.sh"
root=$(pwd)

if [ "${1-}" = --on-display ]; then
  # The second half, run by with-xvfb.sh below with DISPLAY set.
  out=$2
  ready=$(mktemp -u "${TMPDIR:-/tmp}/trelkin-dialog-ready.XXXXXX")
  show_pid=""
  finish() {
    rm -f "$ready"  # show_options cancels the dialog once this is gone
    if [ -n "$show_pid" ]; then
      for ((i = 0; i < 200; i++)); do
        kill -0 "$show_pid" 2>/dev/null || break
        sleep 0.05
      done
      kill "$show_pid" 2>/dev/null || true
      wait "$show_pid" 2>/dev/null || true
    fi
  }
  trap finish EXIT
  tools/wine-run.sh build/windows/bin/show_options.exe "$ready" </dev/null >/dev/null 2>&1 &
  show_pid=$!
  # A new Wine prefix takes a while to make; a dialog then appears in well under a second.
  for ((i = 0; i < 1800; i++)); do  # 3 minutes
    [ -s "$ready" ] && break
    if ! kill -0 "$show_pid" 2>/dev/null; then
      echo "screenshot.sh: show_options ended without showing the dialog (a wineserver of this prefix" \
        "started without a display may still run: tools/wine-run.sh --stop-server)" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -s "$ready" ] || { echo "screenshot.sh: the dialog did not appear" >&2; exit 1; }
  # The X window that Wine made for the dialog bears its caption.
  window=$(xwininfo -root -tree | awk '/"DUMB Options"/ { print $1; exit }')
  [ -n "$window" ] || { echo "screenshot.sh: no X window named \"DUMB Options\"" >&2; exit 1; }
  # Wine hands its drawing to the X server in batches; let the last one arrive.
  sleep 0.5
  mkdir -p "$(dirname "$out")"
  import -window "$window" "$out"
  exit 0
fi

out=${1:-build/windows/options-dialog.png}
case "$out" in /*) ;; *) out="$root/$out" ;; esac

trelkin_setup imagemagick x11-utils xvfb
trelkin_build windows --target trelkin show_options >/dev/null
tools/with-xvfb.sh bash tools/screenshot.sh --on-display "$out"
echo "$out"
