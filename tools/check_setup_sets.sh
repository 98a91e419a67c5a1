#!/usr/bin/env bash
# Checks setup.sh's two sets: the demo's lacks everything that only the tests, the bench
# and the other builds need, and the whole set has all of the demo's.
set -euo pipefail
setup=$1
demo=$(bash "$setup" --demo --list)
all=$(bash "$setup" --list)
status=0
for heavy in wine wine32 g++-mingw-w64-i686 clang libgtest-dev libbenchmark-dev xvfb libdumb1-dev; do
  if grep -qx "$heavy" <<<"$demo"; then
    echo "the demo's set installs $heavy"
    status=1
  fi
  grep -qx "$heavy" <<<"$all" || { echo "the whole set lacks $heavy"; status=1; }
done
while read -r p; do
  grep -qx "$p" <<<"$all" || { echo "the whole set lacks the demo's $p"; status=1; }
done <<<"$demo"
exit "$status"
