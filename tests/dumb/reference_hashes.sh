#!/usr/bin/env bash
# The PCM that our DUMB renders for every corpus module at several settings, as SHA-256
# hashes, so that one build's output can be compared with another's byte for byte: the
# native build writes them, and the Windows build, whose DUMB is the same source compiled
# by another compiler for another platform and C library, must render the same.
#
#   reference_hashes.sh write HASHES CORPUS RENDER...   writes HASHES
#   reference_hashes.sh check HASHES CORPUS RENDER...   renders each line of HASHES again
#
# RENDER is the reference renderer's command (for the Windows one, under Wine). Each line
# of HASHES is: module file name, a tab, the renderer's settings, a tab, the hash.
set -euo pipefail
mode=$1 hashes=$2 corpus=$3
shift 3
render=("$@")
export corpus
export render_command="${render[*]}"

# rate channels bits volume quality runthrough looped seconds
settings=(
  "44100 2 16 1.0 2 1 0 100000"
  "22050 1 8 1.0 2 1 0 100000"
  "44100 2 16 2.5 0 1 0 100000"
  "48000 2 16 0.5 1 0 0 100000"
  "44100 2 16 1.0 2 1 1 30"
)

hash_of() {  # module settings
  # shellcheck disable=SC2086
  $render_command "$corpus/$1" $2 | sha256sum | cut -d' ' -f1
}
export -f hash_of

case "$mode" in
  write)
    shopt -s nullglob
    modules=("$corpus"/*)
    [ "${#modules[@]}" -gt 0 ] || { echo "no corpus at $corpus (run tools/fetch-corpus.sh)"; exit 1; }
    jobs=()
    for m in "${modules[@]}"; do for s in "${settings[@]}"; do jobs+=("$(basename "$m")"$'\t'"$s"); done; done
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
    # shellcheck disable=SC2016
    xargs -P "$(nproc)" -d '\n' -I{} bash -c '
      IFS=$'"'\t'"' read -r m s expected <<<"$1"
      [ "$(hash_of "$m" "$s")" = "$expected" ] || { echo "DIFFERS: $m at [$s]"; exit 1; }' _ {} <"$hashes"
    echo "identical: $(wc -l <"$hashes") renders"
    ;;
  *)
    echo "usage: $0 write|check HASHES CORPUS RENDER..." >&2
    exit 2
    ;;
esac
