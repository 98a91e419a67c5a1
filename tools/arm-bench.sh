#!/usr/bin/env bash
# Our DUMB against unmodified DUMB on 32-bit ARM, in guest instructions: for armel and
# armhf, each module of the corpus is played (a minute, or the whole song when shorter)
# by trelkin-armplay through our plug-in and through the one on unmodified DUMB, under
# qemu-user with our instruction counter (bench/qemu/insn_count.c), which counts the same
# from run to run. Prints, as Markdown, ours / unmodified per setting (geometric mean over
# the modules), whether the bytes were the same, and where the instructions go.
#
#   tools/arm-bench.sh [--abi arm|armhf|both] [--settings LIST] [--seconds N]
#                      [--symbols N] [--details] [MODULE|FOLDER...]
#
# --settings takes the bench's keys (default: default,mono,linear); --symbols the number
# of functions in each breakdown (default 20; 0 for none); --details adds the per-module
# tables. With no modules, the corpus (tools/fetch-corpus.sh).
source "$(dirname "$0")/lib.sh"

if [ "${1-}" = "--one" ]; then
  # One counted run: --one PRESET SETTING SECONDS PLUGIN MODULE OUTBASE
  preset=$2 setting=$3 seconds=$4 plugin=$5 module=$6 out=$7
  case "$preset" in arm) sysroot=/usr/arm-linux-gnueabi ;; *) sysroot=/usr/arm-linux-gnueabihf ;; esac
  qemu-arm -L "$sysroot" -plugin "build/qemu-plugin/libinsncount.so,out=$out.blocks" \
    "build/$preset/bin/trelkin-armplay" "$setting" "$seconds" "build/$preset/bin/$plugin.so" "$module" "$out.maps" \
    >"$out.play" 2>"$out.err" || true
  exit 0
fi

abis=(arm armhf)
settings=default,mono,linear
seconds=60
top=20
details=0
paths=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --abi) shift; case "$1" in both) abis=(arm armhf) ;; arm|armhf) abis=("$1") ;; *) echo "arm-bench: --abi takes arm, armhf or both" >&2; exit 2 ;; esac ;;
    --settings) shift; settings=$1 ;;
    --seconds) shift; seconds=$1 ;;
    --symbols) shift; top=$1 ;;
    --details) details=1 ;;
    -*) echo "arm-bench: unknown option $1" >&2; exit 2 ;;
    *) paths+=("$1") ;;
  esac
  shift
done

trelkin_setup >&2
header=$(bash tools/fetch-qemu-plugin-header.sh)
mkdir -p build/qemu-plugin
cc -shared -fPIC -O2 -Wall -Wextra -I "$header" bench/qemu/insn_count.c -o build/qemu-plugin/libinsncount.so -lpthread
for preset in "${abis[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j 8 --target trelkin-armplay trelkin trelkin-upstream >&2
done

if [ "${#paths[@]}" -eq 0 ]; then paths=("$(bash tools/fetch-corpus.sh)"); fi
modules=()
for p in "${paths[@]}"; do
  if [ -d "$p" ]; then
    while IFS= read -r f; do modules+=("$f"); done < <(find "$p" -maxdepth 1 -type f ! -name '.*' | sort)
  else
    modules+=("$p")
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
IFS=, read -r -a keys <<<"$settings"
jobs=()
for preset in "${abis[@]}"; do
  for key in "${keys[@]}"; do
    for i in "${!modules[@]}"; do
      for plugin in trelkin trelkin-upstream; do
        jobs+=("$preset" "$key" "$seconds" "$plugin" "${modules[$i]}" "$work/$preset.$key.$i.$plugin")
      done
    done
  done
done
echo "arm-bench: $(( ${#jobs[@]} / 6 )) counted runs" >&2
printf '%s\0' "${jobs[@]}" | xargs -0 -n 6 -P 8 bash tools/arm-bench.sh --one

# The figures: a module's ratio counts only when both sides played it.
for preset in "${abis[@]}"; do
  case "$preset" in arm) abi="armel (ARMv5TE, soft float)"; nm=arm-linux-gnueabi-nm ;; *) abi="armhf (ARMv7, VFP)"; nm=arm-linux-gnueabihf-nm ;; esac
  echo "### $abi: guest instructions, ours / unmodified DUMB"
  echo
  echo "| Setting | Ours / unmodified (geometric mean) | Modules | Same PCM |"
  echo "|---|---:|---:|---|"
  tables=""
  for key in "${keys[@]}"; do
    rows=""
    for i in "${!modules[@]}"; do
      base="$work/$preset.$key.$i"
      a=$(sed -n 's/^insns \([0-9]*\)$/\1/p' "$base.trelkin.err")
      b=$(sed -n 's/^insns \([0-9]*\)$/\1/p' "$base.trelkin-upstream.err")
      pa=$(cat "$base.trelkin.play") pb=$(cat "$base.trelkin-upstream.play")
      if [ -z "$a" ] || [ -z "$b" ] || [ -z "$pa" ] || [ -z "$pb" ]; then
        echo "arm-bench: $preset $key ${modules[$i]} failed: $(cat "$base.trelkin.err" "$base.trelkin-upstream.err" | head -n 3)" >&2
        continue
      fi
      same=yes
      [ "$pa" = "$pb" ] || same=NO
      rows+="$(basename "${modules[$i]}") $a $b $same"$'\n'
    done
    summary=$(printf '%s' "$rows" | awk -v key="$key" '
      NF == 4 { n++; s += log($2 / $3); if ($4 != "yes") bad = 1 }
      END { printf "| %s | **%.3f** | %d | %s |\n", key, n ? exp(s / n) : 0, n, bad || !n ? "NO" : "yes" }')
    echo "$summary"
    if [ "$details" -eq 1 ]; then
      tables+=$'\n'"#### $abi, $key"$'\n\n'"| Module | Ours | Unmodified | Ours / unmodified | Same PCM |"$'\n'"|---|---:|---:|---:|---|"$'\n'
      tables+=$(printf '%s' "$rows" | awk 'NF == 4 { printf "| %s | %d | %d | %.3f | %s |\n", $1, $2, $3, $2 / $3, $4 }')$'\n'
    fi
  done
  printf '%s' "$tables"
  echo
  if [ "$top" -gt 0 ]; then
    for key in "${keys[@]}"; do
      for plugin in trelkin trelkin-upstream; do
        runs=()
        for i in "${!modules[@]}"; do
          base="$work/$preset.$key.$i.$plugin"
          [ -s "$base.blocks" ] && [ -s "$base.maps" ] && runs+=("$base.blocks" "$base.maps")
        done
        [ "${#runs[@]}" -gt 0 ] || continue
        echo "#### $abi, $key: where $( [ "$plugin" = trelkin ] && echo "our" || echo "unmodified DUMB's") instructions go, over the modules"
        echo
        python3 tools/arm-bench-symbols.py "$nm" "$top" "${runs[@]}"
        echo
      done
    done
  fi
done
