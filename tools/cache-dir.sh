#!/usr/bin/env bash
# Prints the folder where downloads (DUMB's source, the test corpus) are kept, outside git.
echo "${TRELKIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelkin}"
