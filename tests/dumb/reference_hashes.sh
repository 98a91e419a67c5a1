#!/usr/bin/env bash
# The PCM that our DUMB renders for every corpus module and every written fixture (the
# crafted modules, the mixer's edge cases, packed samples) at several settings, as SHA-256
# hashes, so that one build's output can be compared with another's byte for byte: the
# native build writes them, and the cross builds (the Windows DLL's, armel's and armhf's),
# whose DUMB is the same source compiled by another compiler for another processor and C
# library, must render the same.
#
#   reference_hashes.sh write HASHES CORPUS FIXTURES RENDER...   writes FIXTURES, then HASHES
#   reference_hashes.sh check HASHES CORPUS FIXTURES RENDER...   renders each line of HASHES again
#
# RENDER is the reference renderer's command (for a cross build, under its emulator); the
# check reads the fixtures that the native build wrote. Each line of HASHES is: the
# module's folder (corpus or fixtures) and file name, a tab, the renderer's settings, a
# tab, the hash.
set -euo pipefail
mode=$1 hashes=$2 corpus=$3 fixtures=$4
shift 4
render=("$@")
export corpus fixtures
export render_command="${render[*]}"

# rate channels bits volume quality runthrough looped seconds. Gains that are not binary
# fractions (0.3, 0.6) round differently wherever the compiler is let reorder DUMB's
# float arithmetic; 22050 Hz steps through samples at other fractions.
settings=(
  "44100 2 16 1.0 2 1 0 100000"
  "22050 1 8 1.0 2 1 0 100000"
  "44100 2 16 2.5 0 1 0 100000"
  "48000 2 16 0.5 1 0 0 100000"
  "44100 2 16 1.0 2 1 1 30"
  "44100 2 16 0.3 2 1 0 100000"
  "22050 2 16 0.6 1 1 0 100000"
)

hash_of() {  # folder/module settings
  local folder=${1%%/*} name=${1#*/}
  local dir=$corpus
  [ "$folder" = fixtures ] && dir=$fixtures
  # shellcheck disable=SC2086
  $render_command "$dir/$name" $2 | sha256sum | cut -d' ' -f1
}
export -f hash_of

case "$mode" in
  write)
    shopt -s nullglob
    rm -rf "$fixtures"
    mkdir -p "$fixtures"
    "${render[@]}" --write-fixtures "$fixtures"
    modules=()
    for m in "$corpus"/*; do modules+=("corpus/$(basename "$m")"); done
    [ "${#modules[@]}" -gt 0 ] || { echo "no corpus at $corpus (run tools/fetch-corpus.sh)"; exit 1; }
    for m in "$fixtures"/*; do modules+=("fixtures/$(basename "$m")"); done
    jobs=()
    for m in "${modules[@]}"; do for s in "${settings[@]}"; do jobs+=("$m"$'\t'"$s"); done; done
    printf '%s\n' "${jobs[@]}" |
      xargs -P "$(nproc)" -d '\n' -I{} bash -c 'IFS=$'"'\t'"' read -r m s <<<"$1"; printf "%s\t%s\t%s\n" "$m" "$s" "$(hash_of "$m" "$s")"' _ {} |
      sort >"$hashes.new"
    mv "$hashes.new" "$hashes"
    echo "wrote $(wc -l <"$hashes") hashes to $hashes"
    ;;
  check)
    if [ ! -s "$hashes" ]; then
      echo "SKIPPED: no hashes from the native build at $hashes (build and test the native preset first)"
      exit 77
    fi
    # Every line is rendered; those that differ are named, and fail the check at the end.
    # shellcheck disable=SC2016
    differing=$(xargs -P "$(nproc)" -d '\n' -I{} bash -c '
      IFS=$'"'\t'"' read -r m s expected <<<"$1"
      [ "$(hash_of "$m" "$s")" = "$expected" ] || echo "DIFFERS: $m at [$s]"' _ {} <"$hashes")
    total=$(wc -l <"$hashes")
    if [ -n "$differing" ]; then
      echo "$differing"
      echo "differing: $(grep -c . <<<"$differing") of $total renders"
      exit 1
    fi
    echo "identical: $total renders"
    ;;
  *)
    echo "usage: $0 write|check HASHES CORPUS FIXTURES RENDER..." >&2
    exit 2
    ;;
esac
