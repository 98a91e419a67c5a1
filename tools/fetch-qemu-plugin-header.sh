#!/usr/bin/env bash
# Fetches qemu-plugin.h, the TCG plug-in API of the installed qemu-user, from the upstream
# tarball of Debian's source package qemu, with apt's own tools (which check the tarball
# against the hash in the signed source index), and keeps that one header. Prints the
# folder that holds it.
set -euo pipefail
dest="${1:-$("$(dirname "$0")/cache-dir.sh")/qemu-plugin}"
mkdir -p "$dest"
if [ ! -s "$dest/qemu-plugin.h" ]; then
  line=$(apt-get --print-uris source qemu 2>/dev/null | grep -E "^'[^']*\.orig\.tar\.[a-z0-9]+' " | head -n 1)
  [ -n "$line" ] || { echo "fetch-qemu-plugin-header: apt lists no source for qemu (run tools/setup.sh)" >&2; exit 1; }
  read -r uri name _size hash <<<"$line"
  uri=${uri//\'/}
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # apt-helper verifies the hash; a partial or wrong download is not kept.
  /usr/lib/apt/apt-helper download-file "$uri" "$tmp/$name" "$hash" >&2
  member=$(tar -tf "$tmp/$name" | grep -E '^[^/]+/include/qemu/qemu-plugin\.h$' | head -n 1)
  [ -n "$member" ] || { echo "fetch-qemu-plugin-header: $name holds no qemu-plugin.h" >&2; exit 1; }
  tar -xf "$tmp/$name" -C "$tmp" "$member"
  mv "$tmp/$member" "$dest/qemu-plugin.h"
fi
echo "$dest"
