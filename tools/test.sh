#!/usr/bin/env bash
# The whole suite from a fresh Debian 12 machine: installs what is missing, fetches DUMB's
# source and the corpus of real modules, then builds and tests the native and the
# sanitizer configurations.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/setup.sh
bash tools/fetch-corpus.sh >/dev/null
export TRELKIN_REQUIRE_CORPUS=1

for preset in native asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
build/native/bin/trelkin-bench --reps 1 examples/demo.xm >/dev/null  # the benchmark's smoke run: no speed asserted
