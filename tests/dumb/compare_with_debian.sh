#!/usr/bin/env bash
# Renders every corpus module with our patched DUMB and with Debian's libdumb1, at several
# settings, and fails on the first difference: the patch set must not change valid modules.
set -euo pipefail
ours=$1 debian=$2 corpus=$3
shopt -s nullglob
modules=("$corpus"/*)
[ "${#modules[@]}" -gt 0 ] || { echo "no corpus at $corpus (run tools/fetch-corpus.sh)"; exit 1; }
# rate channels bits volume quality runthrough looped seconds
settings=(
  "44100 2 16 1.0 2 1 0 100000"
  "22050 1 8 1.0 2 1 0 100000"
  "44100 2 16 2.5 0 1 0 100000"
  "48000 2 16 0.5 1 0 0 100000"
  "44100 2 16 1.0 2 1 1 30"
)
jobs=()
for m in "${modules[@]}"; do for s in "${settings[@]}"; do jobs+=("$m|$s"); done; done
compare() {
  local m=${1%%|*} s=${1#*|}
  # shellcheck disable=SC2086
  a=$("$ours" "$m" $s | sha256sum) b=$("$debian" "$m" $s | sha256sum)
  if [ "$a" != "$b" ]; then echo "DIFFERS: $(basename "$m") at [$s]"; return 1; fi
}
export -f compare; export ours debian
printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'compare "$@"' _ {}
echo "identical: ${#modules[@]} modules x ${#settings[@]} settings"
