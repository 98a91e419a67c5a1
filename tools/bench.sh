#!/usr/bin/env bash
# The benchmark, from a fresh Debian 12 machine: installs what it needs besides the build
# (the players it is compared with, and valgrind for the instruction counts), fetches the
# corpus, builds the native configuration and runs trelkin-bench over the whole corpus.
# The figures, Markdown tables, are all that goes to stdout; arguments are passed on to
# trelkin-bench (say --reps 9, or --details for per-module tables of every section).
# With --arm first, the comparison with unmodified DUMB on 32-bit ARM instead, in guest
# instructions under qemu-user (tools/arm-bench.sh, which takes the other arguments).
source "$(dirname "$0")/lib.sh"
if [ "${1-}" = "--arm" ]; then
  shift
  exec bash tools/arm-bench.sh "$@"
fi
trelkin_setup openmpt123 xmp valgrind >&2
corpus=$(bash tools/fetch-corpus.sh)
trelkin_build native --target trelkin-bench >&2
exec build/native/bin/trelkin-bench --players --instructions "$@" "$corpus"
