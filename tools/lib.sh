# The prelude of the scripts in tools/, sourced first by each:
#
#   source "$(dirname "$0")/lib.sh"
#
# It sets bash's strict mode, moves to the repository's root, and gives:
#   trelkin_setup [--demo] [PACKAGE...]  tools/setup.sh (the demo's set with --demo, else
#                                everything), with these packages besides; once per run,
#                                however many scripts of a run ask for it
#   trelkin_build PRESET [ARG...]  configures PRESET (its messages kept out of stdout) and
#                                builds it on every processor; ARGs go to cmake --build
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The packages that setup.sh has made sure of in this run, exported, so that scripts run
# by a script (tools/test.sh runs three) see it. setup.sh runs again only for packages
# not among them.
# The sets are marked as @demo and @all: the whole set holds the demo's.
trelkin_setup() {
  local set=@all flag=() wanted=() p
  if [ "${1-}" = "--demo" ]; then
    set=@demo
    flag=(--demo)
    shift
  fi
  local done=" ${TRELKIN_SETUP_DONE-} "
  if [[ "$done" == *" @all "* || "$done" == *" $set "* ]]; then
    for p in "$@"; do
      [[ "$done" == *" $p "* ]] || wanted+=("$p")
    done
    [ "${#wanted[@]}" -gt 0 ] || return 0
    # The set is there: only the packages that are not go to setup.sh, with the
    # smaller set, which they add to.
    flag=(--demo)
    set=""
  else
    wanted=("$@")
  fi
  bash tools/setup.sh "${flag[@]}" "${wanted[@]}"
  export TRELKIN_SETUP_DONE="${TRELKIN_SETUP_DONE-} $set ${wanted[*]}"
}

trelkin_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" "$@"
}
