#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds, and plays the bundled
# demo module through the plug-in on the sound card; where there is no sound device it
# renders it to demo.wav instead. Then it prints what the plug-in says of the module,
# and which of the two it did.
source "$(dirname "$0")/lib.sh"
# Only what the demo builds: no Wine, no cross compiler, no test libraries.
trelkin_setup --demo
trelkin_build demo --target trelkin trelkin-host
host=build/demo/bin/trelkin-host
"$host" info examples/demo.xm
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# A millisecond's play finds out whether there is a device, so that the real one can have
# the terminal for its progress line and keys.
if "$host" play examples/demo.xm --limit 1ms 2>"$errors"; then
  "$host" play examples/demo.xm
  echo "played examples/demo.xm on the sound card"
elif grep -q "cannot open the sound card" "$errors"; then
  "$host" render examples/demo.xm -o demo.wav
  echo "no sound device to play on ($(sed 's/^trelkin-host: cannot open the sound card: //' "$errors")):" \
    "rendered $(pwd)/demo.wav instead"
else
  cat "$errors" >&2
  exit 1
fi
