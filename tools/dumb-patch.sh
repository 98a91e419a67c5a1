#!/usr/bin/env bash
# Makes a new DUMB patch in two steps, from the same tarball and patch set that the build
# uses (cmake/Dumb.cmake):
#
#   tools/dumb-patch.sh start [--work DIR] [--patches DIR]
#       Unpacks DUMB's pristine tree into DIR/pristine/dumb-0.9.3, and beside it the tree
#       with every patch of the set applied, twice: DIR/patched/dumb-0.9.3, to compare
#       with, and DIR/edit/dumb-0.9.3, to edit. DIR is build/dumb-patch unless given.
#   tools/dumb-patch.sh diff [--work DIR]
#       Prints what the edits change, as the patch will hold it.
#   tools/dumb-patch.sh write NAME --header FILE [--speed | --number NNNN] [--work DIR] [--patches DIR]
#       Writes the patch set's next patch, NNNN-NAME.patch: FILE's text, what the patch
#       changes and why, then the edits as a diff for `patch -p1` in dumb-0.9.3/. It is
#       numbered after the last fix (below 0050), or with --speed after the last
#       speed-up (from 0050 on). The set with it applied to the pristine tree must give
#       the edited tree exactly, or nothing is written.
#
# The tarball is $TRELKIN_DUMB_TARBALL when set, else the download cache's, which
# tools/fetch-dumb.sh fills; it must have the SHA-256 that cmake/Dumb.cmake expects.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prog=dumb-patch

die() {
  echo "$prog: $*" >&2
  exit 1
}
# The comment above, as help: on stdout when asked for, else on stderr with status 2.
usage() {
  local text
  text=$(awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}")
  if [ "${1-}" = asked ]; then
    echo "$text"
    exit 0
  fi
  echo "$text" >&2
  exit 2
}

[ "$#" -gt 0 ] || usage
case "$1" in -h | --help) usage asked ;; esac
command=$1
shift
work="$root/build/dumb-patch"
patches="$root/third_party/dumb/patches"
name="" header="" speed=0 number=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --work | --patches | --header | --number)
      [ "$#" -ge 2 ] || die "$1 needs a value"
      case "$1" in
        --work) work=$2 ;;
        --patches) patches=$2 ;;
        --header) header=$2 ;;
        --number) number=$2 ;;
      esac
      shift 2
      ;;
    --speed) speed=1; shift ;;
    -h | --help) usage asked ;;
    -*) die "unknown option $1 (see --help)" ;;
    *)
      if [ "$command" != write ] || [ -n "$name" ]; then die "unexpected argument '$1' (see --help)"; fi
      name=$1
      shift
      ;;
  esac
done
[ -d "$patches" ] || die "no patch folder $patches"
patches=$(cd "$patches" && pwd)
[ "$command" != start ] || mkdir -p "$work"
[ ! -d "$work" ] || work=$(cd "$work" && pwd)

# The patch set in name order, as cmake/Dumb.cmake applies it.
patch_files() { find "$patches" -maxdepth 1 -name '*.patch' -type f | sort; }
# The tarball's SHA-256 and every patch's, in order: what the trees were made from.
set_stamp() {
  sha256sum "$1" | cut -d' ' -f1
  patch_files | while read -r p; do sha256sum "$p" | cut -d' ' -f1; done
}

tarball() {
  local t=${TRELKIN_DUMB_TARBALL-}
  if [ -z "$t" ]; then
    t=$(bash "$root/tools/fetch-dumb.sh") || die "could not fetch DUMB's source with apt; run tools/setup.sh first"
  fi
  [ -f "$t" ] || die "no tarball at $t"
  local want got
  want=$(sed -n 's/^set(TRELKIN_DUMB_SHA256 \([0-9a-f]\{64\}\))$/\1/p' "$root/cmake/Dumb.cmake")
  got=$(sha256sum "$t" | cut -d' ' -f1)
  [ -n "$want" ] || die "cmake/Dumb.cmake names no SHA-256 for the tarball"
  [ "$got" = "$want" ] || die "$t has SHA-256 $got, expected $want"
  echo "$t"
}

# unpack TARBALL FOLDER [PATCH...]: the pristine tree in FOLDER/dumb-0.9.3, patched in order.
unpack() {
  local t=$1 folder=$2
  shift 2
  rm -rf "$folder"
  mkdir -p "$folder"
  tar -xzf "$t" -C "$folder"
  [ -d "$folder/dumb-0.9.3" ] || die "$t holds no dumb-0.9.3/"
  local p
  for p in "$@"; do
    patch -d "$folder/dumb-0.9.3" -p1 --forward --batch --silent -i "$p" >/dev/null ||
      die "$(basename "$p") does not apply"
  done
}

# The edits, base tree to edited tree, one file at a time in path order, as the set's
# patches hold them: a/ and b/ paths, no dates. Build leftovers and patch's backups are
# not source.
edits() {
  local base=$1 edit=$2 f
  local skip=(-x '*.o' -x '*.a' -x '*.orig' -x '*.rej' -x '*~' -x '.*.swp')
  { diff -rq "${skip[@]}" "$base" "$edit" || [ "$?" -eq 1 ]; } | while read -r line; do
    case "$line" in
      "Files $base/"*" and $edit/"*" differ")
        f=${line#"Files $base/"}
        f=${f%" and $edit/"*}
        echo "$f"
        ;;
      "Only in $edit"*)
        # A new file, or a folder of them.
        local dir=${line#"Only in "}
        dir=${dir%%: *}
        local entry=${line#*: }
        (cd "$edit" && find "./${dir#"$edit"}/$entry" -type f | sed 's|^\.//*||')
        ;;
      "Only in $base"*) die "a file is gone from the edited tree (${line#Only in }): a patch here only edits and adds" ;;
      *) die "can't compare: $line" ;;
    esac
  done | sort | while read -r f; do
    if [ -f "$base/$f" ]; then
      diff -u --label "a/$f" --label "b/$f" "$base/$f" "$edit/$f" || [ "$?" -eq 1 ]
    else
      diff -u --label "a/$f" --label "b/$f" /dev/null "$edit/$f" || [ "$?" -eq 1 ]
    fi
  done
}

trees_ready() {
  if [ ! -d "$work/edit/dumb-0.9.3" ] || [ ! -d "$work/patched/dumb-0.9.3" ] || [ ! -f "$work/stamp" ]; then
    die "no trees in $work: run tools/dumb-patch.sh start first"
  fi
}

case "$command" in
  start)
    [ -z "$name" ] || usage
    t=$(tarball)
    mapfile -t set < <(patch_files)
    if [ -d "$work/edit/dumb-0.9.3" ] && [ -d "$work/patched/dumb-0.9.3" ]; then
      edits "$work/patched/dumb-0.9.3" "$work/edit/dumb-0.9.3" >"$work/pending.diff"
      [ ! -s "$work/pending.diff" ] ||
        die "$work/edit holds edits that no patch has taken yet ($work/pending.diff); write them, or remove $work"
      rm -f "$work/pending.diff"
    fi
    unpack "$t" "$work/pristine"
    unpack "$t" "$work/patched" "${set[@]}"
    rm -rf "$work/edit"
    cp -a "$work/patched" "$work/edit"
    set_stamp "$t" >"$work/stamp"
    echo "pristine DUMB:          $work/pristine/dumb-0.9.3"
    echo "with the ${#set[@]} patches:     $work/patched/dumb-0.9.3"
    echo "edit here:              $work/edit/dumb-0.9.3"
    echo "then: tools/dumb-patch.sh write NAME --header FILE [--speed]"
    ;;

  diff)
    [ -z "$name" ] || usage
    trees_ready
    edits "$work/patched/dumb-0.9.3" "$work/edit/dumb-0.9.3"
    ;;

  write)
    [ -n "$name" ] || die "write needs the patch's NAME, say it-envelope-loop-bounds"
    [[ "$name" =~ ^[a-z0-9]+(-[a-z0-9]+)*$ ]] ||
      die "NAME '$name' must be lower-case words and digits joined by '-' (say it-envelope-loop-bounds)"
    [ -n "$header" ] || die "write needs --header FILE: what the patch changes and why, as the set's patches start"
    [ -f "$header" ] || die "no header file $header"
    grep -q '[^[:space:]]' "$header" || die "the header $header is empty"
    ! grep -qE '^(--- |\+\+\+ |@@ |diff |Index: )' "$header" ||
      die "the header $header has a line that patch would take for a diff"
    trees_ready
    t=$(tarball)
    [ "$(set_stamp "$t")" = "$(cat "$work/stamp")" ] ||
      die "the tarball or the patch set changed since start; keep your edits elsewhere and start again"

    if [ -n "$number" ]; then
      [[ "$number" =~ ^[0-9]{4}$ ]] || die "--number takes four digits, say 0047"
      [ "$speed" -eq 0 ] || die "--number and --speed: give one"
    else
      last=$(patch_files | sed -n 's|.*/\([0-9]\{4\}\)-[^/]*\.patch$|\1|p' |
        awk -v speed="$speed" '(speed == 1) == ($1 + 0 >= 50) { n = $1 + 0 } END { print n + 0 }')
      next=$((last + 1))
      [ "$speed" -eq 1 ] && [ "$next" -lt 50 ] && next=50
      [ "$speed" -eq 1 ] || [ "$next" -lt 50 ] || die "the fixes have reached 0049; give --number"
      number=$(printf '%04d' "$next")
    fi
    ! compgen -G "$patches/$number-*.patch" >/dev/null || die "a patch numbered $number exists: $(ls "$patches/$number"-*.patch)"
    out="$patches/$number-$name.patch"

    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    edits "$work/patched/dumb-0.9.3" "$work/edit/dumb-0.9.3" >"$tmp/diff"
    [ -s "$tmp/diff" ] || die "the edited tree is the patched one: nothing to write"
    # The header, a blank line, the diff: the set's form.
    { sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$header"; echo; cat "$tmp/diff"; } >"$tmp/new.patch"

    # The set with the new patch, applied afresh, must give the edited tree.
    mapfile -t set < <(patch_files)
    unpack "$t" "$tmp/check" "${set[@]}" "$tmp/new.patch"
    edits "$tmp/check/dumb-0.9.3" "$work/edit/dumb-0.9.3" >"$tmp/left"
    [ ! -s "$tmp/left" ] || die "the set with the new patch does not give the edited tree; nothing written"

    mv "$tmp/new.patch" "$out"
    # The edited tree is now the patched one: the next patch starts from here.
    rm -rf "$work/patched"
    cp -a "$work/edit" "$work/patched"
    set_stamp "$t" >"$work/stamp"
    echo "wrote $out"
    echo "next: its row in third_party/dumb/patches/README.md, and the rest of CONTRIBUTING.md's checklist;"
    echo "      then ctest --preset native -L dumb"
    ;;

  *) usage ;;
esac
