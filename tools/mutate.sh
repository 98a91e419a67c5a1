#!/usr/bin/env bash
# The mutation run, from a fresh Debian 12 machine: installs what is missing, fetches the
# corpus, builds the asan configuration's trelkin-mutate and plays COUNT damaged copies of
# the corpus modules (default 3000) through its plug-in, each in a child process of its
# own. Exits with 1 when any mutant crashed, hung, ran out of memory or drew a sanitizer
# report; the failing mutants and their recipes are in build/asan/mutation/findings.
# Further arguments go to trelkin-mutate: --minimise to make each distinct fault's mutant
# as small as it goes, --seed S for another set of mutants (the default is 1).
#
#   tools/mutate.sh [COUNT] [trelkin-mutate options...]
source "$(dirname "$0")/lib.sh"
count=3000
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  count=$1
  shift
fi
trelkin_setup
corpus=$(bash tools/fetch-corpus.sh)
trelkin_build asan --target trelkin-mutate >/dev/null
exec build/asan/bin/trelkin-mutate --count "$count" "$@" "$corpus"
