#!/usr/bin/env bash
# Configures the tree in a scratch folder with libsndfile hidden from pkg-config (every
# other .pc file of the machine's still there), as on a machine set up for the demo alone:
# the configure must fail at once, naming the package and the two ways on.
#
#   check_test_prerequisites.sh CMAKE GENERATOR SOURCE
set -euo pipefail
cmake=$1 generator=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/pc"
IFS=: read -r -a dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for d in "${dirs[@]}"; do
  for f in "$d"/*.pc; do
    [ -e "$f" ] && [ "$(basename "$f")" != sndfile.pc ] && ln -sf "$f" "$scratch/pc/"
  done
done
if PKG_CONFIG_LIBDIR="$scratch/pc" "$cmake" -S "$source" -B "$scratch/build" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Release >"$scratch/out" 2>&1; then
  echo "FAIL: configured without libsndfile"
  exit 1
fi
status=0
for want in "libsndfile1-dev" "bash tools/setup.sh" "cmake --preset demo"; do
  grep -qF -- "$want" "$scratch/out" || { echo "FAIL: the message does not say '$want'"; status=1; }
done
# Nothing else was looked for first: the message comes before DUMB is fetched or unpacked.
[ ! -e "$scratch/build/_dumb" ] || { echo "FAIL: DUMB was unpacked before the check"; status=1; }
[ "$status" -eq 0 ] || cat "$scratch/out"
exit "$status"
