#!/usr/bin/env bash
# mixer_artifacts_test.sh BIN WORK: fuzz_mixer keeps an artifact only for a finding.
#
# 1. The crafted files (fuzz_seeds' fuzz_mixer seeds of them, as fuzz_mixer first plays
#    them), which unmodified DUMB crashes, exits or hangs on, or which a patch changes by
#    design: the run skips them, so it must exit with 0 and leave no artifact.
# 2. A fixture both DUMBs play alike, with $TRELKIN_FUZZ_MIXER_DIFFER making ours differ:
#    that is a finding, so the run must fail and keep exactly that input.
#
# Both runs fuzz with -runs=0: the inputs go through libFuzzer's fuzzing loop, where it
# writes artifacts, which it doesn't when it is given files to run one by one.
set -euo pipefail
bin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
"$bin/fuzz_seeds" "$work/seeds"

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs fuzz_mixer over the inputs in $1, keeping artifacts in $1.artifacts/ and the log in
# $1.log; sets rc.
run() {
  mkdir -p "$1.artifacts"
  rc=0
  "$bin/fuzz_mixer" -runs=0 -artifact_prefix="$1.artifacts/" "$1" >"$1.log" 2>&1 || rc=$?
}

mkdir -p "$work/skipped"
find "$work/seeds/fuzz_mixer" -name 'crafted-*' ! -name '*-odd*' ! -name '*-mono' -exec cp {} "$work/skipped/" \;
inputs=$(find "$work/skipped" -type f | wc -l)
[ "$inputs" -gt 0 ] || fail "fuzz_seeds wrote no crafted fuzz_mixer seeds"
run "$work/skipped"
counts=$(grep -m1 '^fuzz_mixer: ' "$work/skipped.log" || true)
echo "crafted inputs: $inputs; exit $rc; $counts"
[ "$rc" -eq 0 ] || fail "fuzz_mixer exited with $rc on inputs it skips (log: $work/skipped.log)"
skipped=$(sed -n 's/.* \([0-9][0-9]*\) skipped .*/\1/p' <<<"$counts")
[ "${skipped:-0}" -gt 0 ] || fail "no crafted input was skipped, so this shows nothing (log: $work/skipped.log)"
left=$(find "$work/skipped.artifacts" -type f | wc -l)
[ "$left" -eq 0 ] || fail "$left artifacts left for inputs that fuzz_mixer skipped (in $work/skipped.artifacts)"
# Unmodified DUMB's developer aids write into the private folder, which goes at exit.
strays=$(find "$work/tmp" -mindepth 1 | wc -l)
[ "$strays" -eq 0 ] || fail "fuzz_mixer left files behind in its TMPDIR: $(find "$work/tmp" -mindepth 1)"

mkdir -p "$work/differ"
cp "$work/seeds/fuzz_mixer/one-it" "$work/differ/"
TRELKIN_FUZZ_MIXER_DIFFER=1 run "$work/differ"
found=$(find "$work/differ.artifacts" -type f -name 'crash-*' | wc -l)
echo "a difference: exit $rc, $found artifact(s)"
[ "$rc" -ne 0 ] || fail "fuzz_mixer exited with 0 on a difference (log: $work/differ.log)"
grep -q 'trelkin fuzz: our DUMB renders byte 0' "$work/differ.log" || fail "the difference went unreported (log: $work/differ.log)"
[ "$found" -eq 1 ] || fail "a difference left $found crash artifacts, not 1"
cmp -s "$(find "$work/differ.artifacts" -type f -name 'crash-*')" "$work/differ/one-it" ||
  fail "the artifact is not the input that differed"
echo "PASS"
