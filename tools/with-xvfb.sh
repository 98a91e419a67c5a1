#!/usr/bin/env bash
# Runs a command with an X display of its own: starts Xvfb on a free display number,
# runs the command with DISPLAY set to it, and stops Xvfb when the command ends, however
# it ends (an error, Ctrl-C, a kill). The command's exit status is passed on.
#
#   with-xvfb.sh CMD [ARGS...]
#
# The displays tried are :90 to :99 (TRELKIN_XVFB_FIRST and TRELKIN_XVFB_LAST change that),
# away from the low numbers a desktop uses. Two runs may pick the same free number at the
# same moment; the one whose server fails to start moves on to the next number.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: with-xvfb.sh CMD [ARGS...]" >&2
  exit 2
fi
command -v Xvfb >/dev/null || { echo "with-xvfb.sh: Xvfb is not installed (apt package xvfb)" >&2; exit 1; }

first=${TRELKIN_XVFB_FIRST:-90}
last=${TRELKIN_XVFB_LAST:-99}
screen=${TRELKIN_XVFB_SCREEN:-1280x1024x24}

xvfb_pid=""
ready=$(mktemp)
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  rm -f "$ready"
}
# The command runs in the foreground, so Ctrl-C reaches it as well; a signal sent to this
# script alone takes effect once the command has ended, as the display must stay as long
# as anything draws on it. Either way the script then ends through the EXIT trap, with the
# status a shell reports for the signal.
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

display=""
for ((n = first; n <= last; n++)); do
  # A lock file or a socket means the number is taken, perhaps by a server that died.
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  : >"$ready"
  # -displayfd: Xvfb writes the number to the file once it accepts connections, and
  # never when it fails to start, so the file tells readiness and failure apart.
  Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -displayfd 3 3>"$ready" >/dev/null 2>&1 </dev/null &
  xvfb_pid=$!
  for ((tries = 0; tries < 200; tries++)); do  # 10 s
    [ -s "$ready" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$ready" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    display=":$n"
    break
  fi
  stop_xvfb
  ready=$(mktemp)
done
if [ -z "$display" ]; then
  echo "with-xvfb.sh: could not start Xvfb on any of :$first to :$last" >&2
  exit 1
fi

export DISPLAY="$display"
status=0
"$@" || status=$?
exit "$status"
