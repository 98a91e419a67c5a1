#!/usr/bin/env bash
# Runs tools/dumb-patch.sh on a copy of the patch set, in a scratch folder: a trivial edit
# becomes the next fix's patch, with its header, that the set then applies; a speed-up is
# numbered after the speed-ups; what it must refuse it refuses, and writes nothing.
#
#   check_dumb_patch.sh TARBALL PATCHES   (exits 77, skipped, without the tarball)
set -euo pipefail
tarball=$1
patches=$2
script="$(dirname "$0")/dumb-patch.sh"
if [ ! -f "$tarball" ]; then
  echo "no DUMB tarball at '$tarball' (tools/fetch-dumb.sh fetches it): skipped"
  exit 77
fi
export TRELKIN_DUMB_TARBALL=$tarball
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$patches" "$scratch/patches"
work="$scratch/work"
run() { bash "$script" "$@" --work "$work" --patches "$scratch/patches"; }
fail() {
  echo "FAIL: $*"
  exit 1
}
# refused WHAT ARG...: the script must fail, saying why, and leave the set as it was.
refused() {
  local what=$1 before after
  shift
  before=$(ls "$scratch/patches")
  if run "$@" >"$scratch/out" 2>&1; then fail "$what was not refused"; fi
  grep -q '^dumb-patch: ' "$scratch/out" || fail "$what: no reason given: $(cat "$scratch/out")"
  after=$(ls "$scratch/patches")
  [ "$before" = "$after" ] || fail "$what changed the patch set"
}
last() { ls "$scratch/patches" | sed -n "s/^\\([0-9]\\{4\\}\\)-.*\\.patch$/\\1/p" | awk "$1" | tail -n 1; }

run start >/dev/null
diff -r "$work/patched" "$work/edit" >/dev/null || fail "the tree to edit is not the patched tree"
[ -z "$(run diff)" ] || fail "diff shows edits before any"
printf 'A trivial edit, to check tools/dumb-patch.sh.\n\nIt changes nothing.\n\n' >"$scratch/header"
refused "writing without an edit" write nothing-yet --header "$scratch/header"
grep -q 'nothing to write' "$scratch/out" || fail "writing without an edit: $(cat "$scratch/out")"

file=src/core/atexit.c
sed -i '0,/^#include "dumb.h"$/s//&\n\/* checked *\//' "$work/edit/dumb-0.9.3/$file"
grep -q '^/\* checked \*/$' "$work/edit/dumb-0.9.3/$file" || fail "the edit did not take"

refused "a name with a path in it" write ../outside --header "$scratch/header"
refused "a name in capitals" write Trivial-Edit --header "$scratch/header"
refused "writing without a header" write trivial-edit
printf 'A header\n--- a/src/core/atexit.c\n' >"$scratch/bad-header"
refused "a header that holds a diff line" write trivial-edit --header "$scratch/bad-header"

fix=$(printf '%04d' $((10#$(last '$1 + 0 < 50') + 1)))
run write trivial-edit --header "$scratch/header" >/dev/null
new="$scratch/patches/$fix-trivial-edit.patch"
[ -f "$new" ] || fail "no $fix-trivial-edit.patch; the set holds: $(ls "$scratch/patches" | tr '\n' ' ')"
cmp -s <(head -n 4 "$new") <(printf 'A trivial edit, to check tools/dumb-patch.sh.\n\nIt changes nothing.\n\n') ||
  fail "the patch does not start with its header, then a blank line"
sed -n 5p "$new" | grep -qx -- "--- a/$file" || fail "the diff after the header is not for patch -p1"
[ "$(grep -c '^+++ ' "$new")" -eq 1 ] || fail "the patch touches more than the edited file"

# The whole set, new patch included, applied to the pristine tree as cmake/Dumb.cmake does.
mkdir "$scratch/applied"
tar -xzf "$tarball" -C "$scratch/applied"
for p in "$scratch/patches"/*.patch; do
  patch -d "$scratch/applied/dumb-0.9.3" -p1 --forward --batch --silent -i "$p" >/dev/null ||
    fail "$(basename "$p") does not apply"
done
diff -r "$scratch/applied/dumb-0.9.3" "$work/edit/dumb-0.9.3" >/dev/null || fail "the set does not give the edited tree"

refused "the same edit again" write trivial-edit-again --header "$scratch/header"

speed=$(printf '%04d' $((10#$(last '$1 + 0 >= 50') + 1)))
echo '/* also checked */' >>"$work/edit/dumb-0.9.3/$file"
run write trivial-speed-up --speed --header "$scratch/header" >/dev/null
[ -f "$scratch/patches/$speed-trivial-speed-up.patch" ] || fail "the speed-up is not numbered $speed"
echo '/* checked once more */' >>"$work/edit/dumb-0.9.3/$file"
refused "a number that is taken" write taken --number "$fix" --header "$scratch/header"
grep -q "numbered $fix exists" "$scratch/out" || fail "a number that is taken: $(cat "$scratch/out")"
echo "dumb-patch.sh wrote $fix-trivial-edit.patch and $speed-trivial-speed-up.patch, and refused what it must"
