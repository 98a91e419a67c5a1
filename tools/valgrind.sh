#!/usr/bin/env bash
# The native build's trelkin-host under valgrind over every module of the corpus, and
# call_sequences (the plug-in through call orders the player never uses). Per module:
# info, tag, 3 s rendered with the default settings, and 2 s rendered after a seek with
# no run-through in 8-bit mono. Each run is a valgrind process of its own, nproc at a
# time. It passes when every run exits 0: no memory error, no definite leak (valgrind
# exits 99 on either) and no failure of the program itself. No suppressions are used.
# Logs go to build/native/valgrind/<run>.log.
source "$(dirname "$0")/lib.sh"
SECONDS=0
trelkin_setup valgrind
corpus=$(bash tools/fetch-corpus.sh)
trelkin_build native --target trelkin-host call_sequences >/dev/null

out=$PWD/build/native/valgrind
rm -rf "$out"
mkdir -p "$out"
# The default settings come from a store that doesn't exist; the user's own never count.
printf 'InitialRunthrough=0\nMono=1\n8Bit=1\n' >"$out/quick-settings"
export out corpus bin=$PWD/build/native/bin

run() {  # run KIND [MODULE]
  local kind=$1 module=${2:-} store=$out/no-settings
  local name=$kind${module:+-$module}
  local command
  case $kind in
    info) command=("$bin/trelkin-host" info "$corpus/$module") ;;
    tag) command=("$bin/trelkin-host" tag "$corpus/$module") ;;
    render) command=("$bin/trelkin-host" render "$corpus/$module" -o /dev/null --limit-ms 3000) ;;
    render-quick)
      store=$out/quick-settings
      command=("$bin/trelkin-host" render "$corpus/$module" -o /dev/null --seek 5000 --limit-ms 2000) ;;
    sequences) command=("$bin/call_sequences") ;;
  esac
  # --keep-debuginfo: the host unloads the plug-in before valgrind reports leaks, and a
  # leak's stack must still be read in it.
  local rc=0
  TRELKIN_CONFIG=$store valgrind --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=99 --track-origins=yes \
    --keep-debuginfo=yes --num-callers=40 --log-file="$out/$name.log" \
    "${command[@]}" >/dev/null 2>"$out/$name.stderr" || rc=$?
  echo "$rc" >"$out/$name.rc"
}
export -f run

{
  echo sequences
  for path in "$corpus"/*; do
    module=$(basename "$path")
    for kind in info tag render render-quick; do echo "$kind $module"; done
  done
} | xargs -P "$(nproc)" -L 1 bash -c 'run "$@"' _

runs=0 failed=0 errors=0 leaked=0
for rcfile in "$out"/*.rc; do
  name=$(basename "$rcfile" .rc)
  log=$out/$name.log
  runs=$((runs + 1))
  rc=$(cat "$rcfile")
  n=$(sed -n 's/.*ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$log" | tr -d , | tail -1)
  bytes=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tr -d , | tail -1)
  errors=$((errors + ${n:-0}))
  leaked=$((leaked + ${bytes:-0}))
  if [ "$rc" != 0 ]; then
    failed=$((failed + 1))
    if [ "$rc" = 99 ]; then
      echo "valgrind: $name: ${n:-?} errors, ${bytes:-0} bytes definitely lost (see $log)"
    else
      echo "valgrind: $name: exited $rc: $(head -c 300 "$out/$name.stderr")"
    fi
  fi
done
printf 'valgrind: %d runs, %d failed, %d errors, %d bytes definitely lost; %d s wall\n' \
  "$runs" "$failed" "$errors" "$leaked" "$SECONDS"
[ "$failed" -eq 0 ]
