#!/usr/bin/env bash
# The DLL against the same DLL built on unmodified DUMB 0.9.3, both under Wine, in one
# process, alternated: builds the windows preset's trelkin.dll, trelkin-upstream.dll and
# trelkin-dllbench.exe, fetches the corpus, and prints the Markdown table. Arguments are
# passed on to trelkin-dllbench (say --reps 9, --settings default,linear,mono, --details,
# --cores 0,7,13 to repeat the whole measurement pinned to each of those cores in turn, or
# modules in place of the corpus).
source "$(dirname "$0")/lib.sh"
trelkin_setup >&2
trelkin_build windows --target trelkin-dllbench >&2
args=("$@")
# The corpus, unless a module or folder is named (an option's value is no path).
named=0
for a in "${args[@]}"; do
  [[ "$a" != *.dll ]] && [ -e "$a" ] && named=1
done
[ "$named" -eq 1 ] || args+=("$(bash tools/fetch-corpus.sh)")
exec bash tools/with-xvfb.sh bash tools/wine-run.sh build/windows/bin/trelkin-dllbench.exe "${args[@]}"
