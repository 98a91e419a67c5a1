#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds, renders the bundled
# demo module through the plug-in to demo.wav, and prints what the plug-in says of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target trelkin trelkin-host
host=build/native/bin/trelkin-host
"$host" render examples/demo.xm -o demo.wav
"$host" info examples/demo.xm
echo "wrote $(pwd)/demo.wav"
