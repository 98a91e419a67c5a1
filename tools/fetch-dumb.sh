#!/usr/bin/env bash
# Fetches the upstream DUMB 0.9.3 tarball of Debian's source package libdumb with apt's
# own tools, which check it against the hash in the signed source index. Prints its path.
set -euo pipefail
dest="${1:-$("$(dirname "$0")/cache-dir.sh")/dumb}"
mkdir -p "$dest"
line=$(apt-get --print-uris source libdumb 2>/dev/null | grep -E "^'[^']*\.orig\.tar\.[a-z0-9]+' " | head -n 1)
[ -n "$line" ] || { echo "fetch-dumb: apt lists no source for libdumb (run tools/setup.sh)" >&2; exit 1; }
read -r uri name _size hash <<<"$line"
uri=${uri//\'/}
if [ ! -s "$dest/$name" ]; then
  # apt-helper verifies the hash; a partial or wrong download is not left in place.
  /usr/lib/apt/apt-helper download-file "$uri" "$dest/$name.part" "$hash" >&2
  mv "$dest/$name.part" "$dest/$name"
fi
echo "$dest/$name"
