# The prelude of the scripts in tools/, sourced first by each:
#
#   source "$(dirname "$0")/lib.sh"
#
# It sets bash's strict mode, moves to the repository's root, and gives:
#   trelkin_setup [PACKAGE...]   tools/setup.sh, with these packages besides the build's;
#                                once per run, however many scripts of a run ask for it
#   trelkin_build PRESET [ARG...]  configures PRESET (its messages kept out of stdout) and
#                                builds it on every processor; ARGs go to cmake --build
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The packages that setup.sh has made sure of in this run, exported, so that scripts run
# by a script (tools/test.sh runs three) see it. setup.sh runs again only for packages
# not among them.
trelkin_setup() {
  local wanted=() p
  if [ -n "${TRELKIN_SETUP_DONE+set}" ]; then
    for p in "$@"; do
      [[ " $TRELKIN_SETUP_DONE " == *" $p "* ]] || wanted+=("$p")
    done
    [ "${#wanted[@]}" -gt 0 ] || return 0
  else
    wanted=("$@")
  fi
  bash tools/setup.sh "${wanted[@]}"
  export TRELKIN_SETUP_DONE="${TRELKIN_SETUP_DONE-} ${wanted[*]}"
}

trelkin_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" "$@"
}
