#!/usr/bin/env bash
# Renders every corpus module with our DUMB and with Debian's binary libdumb1 at several
# settings, and reports how many renders are byte-identical and the largest difference
# between two samples. This is a figure, not a check: Debian's binary was built in 2013 by
# another compiler, and with -ffast-math each compiler may round some of the mixer's gain
# computations its own way, so at gains that are not binary fractions (0.3, 0.6) it can
# differ from unmodified DUMB built here by a least significant bit. What must hold
# byte for byte, our DUMB against unmodified DUMB built by the same compiler, is proven
# by identity_tests. Fails only when a render could not be made.
set -euo pipefail
ours=$1 debian=$2 corpus=$3 difference=$4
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
  "44100 2 16 0.3 2 1 0 100000"
  "44100 2 16 0.6 1 1 0 100000"
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
compare() {  # "INDEX|MODULE|SETTINGS"
  local n=${1%%|*} rest=${1#*|}
  local m=${rest%%|*} s=${rest#*|}
  # shellcheck disable=SC2086
  "$ours" "$m" $s >"$scratch/$n.a" && "$debian" "$m" $s >"$scratch/$n.b" || { echo "FAILED $(basename "$m") [$s]"; return 0; }
  read -r _rate _channels bits _rest <<<"$s"
  echo "$(basename "$m")|$s|$("$difference" "$bits" "$scratch/$n.a" "$scratch/$n.b")"
  rm -f "$scratch/$n.a" "$scratch/$n.b"
}
export -f compare; export ours debian difference scratch
jobs=()
for m in "${modules[@]}"; do for s in "${settings[@]}"; do jobs+=("${#jobs[@]}|$m|$s"); done; done
results=$(printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -d '\n' -I{} bash -c 'compare "$1"' _ {})
if grep -q '^FAILED' <<<"$results"; then grep '^FAILED' <<<"$results"; exit 1; fi
# Per setting: renders identical, renders, samples differing, samples, largest difference.
awk -F'|' '{ split($3, r, " "); key = $2; total[key]++; samples[key] += r[1]; diff[key] += r[2]
             if (r[2] == 0) same[key]++; if (r[3] > big[key]) big[key] = r[3]
             if (r[2] > 0) list[key] = list[key] " " $1
             allsame += (r[2] == 0); all++; if (r[3] > allbig) allbig = r[3] }
     END { for (k in total) printf "[%s]: %d of %d renders identical to Debian'"'"'s libdumb1; %d of %d samples differ, by at most %d%s\n",
                                   k, same[k], total[k], diff[k], samples[k], big[k] + 0, list[k] ? " (" substr(list[k], 2) ")" : ""
           printf "Debian'"'"'s libdumb1: %d of %d renders identical, largest difference %d\n", allsame, all, allbig + 0 }' <<<"$results" | sort
