#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [HARNESS...]: builds the fuzz preset (libFuzzer, with ASan and
# UBSan everywhere, DUMB included), runs its check (ctest: fuzz_mixer keeps artifacts only
# for findings), writes the seeds, and runs each harness (default: all four) for SECONDS
# (default 60), side by side, one process each. A crash, a leak, a
# hang of more than 30 s or more than 1 GiB of memory is a fault: its input is kept in
# build/fuzz/artifacts/<harness>/ and the script exits non-zero. (An input may take a
# while: a damaged song's run-through at open stops at 3 hours of song, which takes up to
# a second or two natively and ten times as long under this build's instrumentation.)
# What each harness
# learns is kept in build/fuzz/corpus/<harness>/ for the next run.
# Extra libFuzzer flags may be given in $TRELKIN_FUZZ_FLAGS (say "-fork=4 -ignore_crashes=1").
source "$(dirname "$0")/lib.sh"

seconds=${1:-60}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS must be a positive integer, not '$seconds'" >&2; exit 2; }
shift || true
all=(fuzz_module fuzz_calls fuzz_text fuzz_mixer)
harnesses=("$@")
[ "${#harnesses[@]}" -gt 0 ] || harnesses=("${all[@]}")
for h in "${harnesses[@]}"; do
  [[ " ${all[*]} " == *" $h "* ]] || { echo "fuzz.sh: no harness '$h' (there are: ${all[*]})" >&2; exit 2; }
done

trelkin_setup
trelkin_build fuzz
# The build's own check, that only findings leave artifacts (fuzz/mixer_artifacts_test.sh).
ctest --preset fuzz

out=build/fuzz
rm -rf "$out/seeds"
corpus_cache="$(bash tools/cache-dir.sh)/corpus"
seed_args=("$out/seeds")
[ -d "$corpus_cache" ] && seed_args+=("$corpus_cache")  # real modules, when fetched
"$out/bin/fuzz_seeds" "${seed_args[@]}"

read -r -a extra <<<"${TRELKIN_FUZZ_FLAGS:-}"
# Each harness process works in a folder of its own, which a crash leaves behind: they go
# in the build tree, cleared at every run, rather than in /tmp.
export TMPDIR="$PWD/$out/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
# Faults kept from earlier runs stay where they are; only this run's count.
mkdir -p "$out/logs"
touch "$out/logs/.started"
pids=()
for h in "${harnesses[@]}"; do
  mkdir -p "$out/corpus/$h" "$out/artifacts/$h"
  "$out/bin/$h" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$h/" "${extra[@]}" \
    "$out/corpus/$h" "$out/seeds/$h" >"$out/logs/$h.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="$out/logs/$h.log"
  # A single process ends with its final stats; with -fork the parent prints none, and
  # its last status line ("#N: cov: ...") holds the total.
  runs=$(awk '/^stat::number_of_executed_units:/ {s += $2; n = 1} /^#[0-9]+: cov:/ {sub(/^#/, "", $1); last = $1 + 0}
              END {print n ? s : last + 0}' "$log")
  rate=$(awk -v runs="$runs" -v seconds="$seconds" '/^stat::average_exec_per_sec:/ {r = $2}
              END {print r != "" ? r : int(runs / seconds)}' "$log")
  # (libFuzzer also keeps slow-unit-* inputs there: slow, but within the time limit.)
  faults=$(find "$out/artifacts/$h" -type f -newer "$out/logs/.started" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$rc" -ne 0 ] || [ "$faults" -gt 0 ]; then
    failed=1
    echo "$h: FAULT (exit $rc): $runs executions, $rate/s; inputs in $out/artifacts/$h/, log $log"
    grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|broken contract' "$log" || true
  else
    echo "$h: $runs executions, $rate/s, no fault"
  fi
done
exit "$failed"
