#!/usr/bin/env bash
# Fetches real modules from Debian's game-music packages into the cache (never into git)
# and prints the corpus folder. The integration tests run over every module found there.
set -euo pipefail
cache=$("$(dirname "$0")/cache-dir.sh")
corpus="$cache/corpus"
packages=(heroes-sound-tracks gl-117-data tecnoballz-data biniax2-data)
if [ ! -f "$corpus/.complete" ]; then
  rm -rf "$corpus" "$cache/debs"
  mkdir -p "$cache/debs" "$corpus"
  (cd "$cache/debs" && apt-get download -qq "${packages[@]}" 2>/dev/null) \
    || { apt-get update -qq >/dev/null 2>&1 || true; (cd "$cache/debs" && apt-get download -qq "${packages[@]}"); }
  for deb in "$cache/debs"/*.deb; do
    tmp=$(mktemp -d)
    dpkg-deb -x "$deb" "$tmp"
    find "$tmp" -type f \( -iname '*.mod' -o -iname '*.it' -o -iname '*.s3m' -o -iname '*.xm' \) \
      -exec cp {} "$corpus/" \;
    rm -rf "$tmp"
  done
  touch "$corpus/.complete"
fi
echo "$corpus"
