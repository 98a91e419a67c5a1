#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test trelkin.
# Safe to run again: it only calls apt-get when something is missing.
#
#   setup.sh [--demo] [--list] [PACKAGE...]
#
# By default everything that the whole test suite needs: the Windows cross compiler and
# Wine among it. With --demo only what the native plug-in and trelkin-host need, which is
# all that tools/demo.sh builds. Any packages named are installed as well. --list prints
# the packages, one a line, and installs nothing.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

demo_only=0
list_only=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --demo) demo_only=1 ;;
    --list) list_only=1 ;;
    *) break ;;
  esac
  shift
done

# The native plug-in, and trelkin-host with its FLAC encoder and PortAudio.
packages=(
  build-essential cmake ninja-build pkg-config patch ca-certificates
  libcli11-dev libflac-dev portaudio19-dev
)
# The tests, the bench and the other builds.
[ "$demo_only" -eq 1 ] || packages+=(
  clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  # The host's tests read its WAV and FLAC back with libsndfile, and the flac tool checks
  # the FLAC stream that libFLAC's encoder wrote.
  libsndfile1-dev flac
  # Real MP3 and Ogg Vorbis files, which the plug-in must refuse as the player offers them.
  lame vorbis-tools
  # Debian's own DUMB build, which patched_dumb_matches_debian compares ours with (a figure).
  libdumb1-dev
  # The Windows DLL: the 32-bit mingw-w64 cross compiler, and Wine (32-bit, so i386
  # packages) with a virtual X display to run its tests in.
  g++-mingw-w64-i686 wine wine32 xvfb xauth
  # 32-bit ARM Linux, the Pocket PC's kind of processor: the cross compilers for armel
  # (ARMv5TE, soft float) and armhf (ARMv7, VFP), with their C libraries, and qemu-user to
  # run the tests. GoogleTest is built from the googletest package's source.
  g++-arm-linux-gnueabi g++-arm-linux-gnueabihf qemu-user
  # tools/arm-bench.sh attributes qemu's counted instructions to functions with Python.
  python3
)
packages+=("$@")
if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# wine32 is an i386 package.
need_update=0
if [ "$demo_only" -eq 0 ] && ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# DUMB is built from Debian's source package, so apt needs deb-src entries. They are
# derived from the machine's own deb entries, so the same mirrors (and keys) are used.
need_src=0
apt-get --print-uris source libdumb >/dev/null 2>&1 || need_src=1
if [ "$need_src" -eq 1 ]; then
  src_list=/etc/apt/sources.list.d/trelkin-deb-src.sources
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$src_list" ] || continue
    # Keep only stanzas of type deb and re-type them; an empty line separates stanzas.
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:([^\n]* )?deb( |\n|$)/ && !/Enabled: *no/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^([[:space:]]*)deb[[:space:]]/\1deb-src /' \
      >"${tmp}.list" || true
    [ -s "${tmp}.list" ] && "${SUDO[@]}" install -m 644 "${tmp}.list" /etc/apt/sources.list.d/trelkin-deb-src.list
    rm -f "${tmp}.list"
  fi
  [ -s "$tmp" ] && "${SUDO[@]}" install -m 644 "$tmp" "$src_list"
  rm -f "$tmp"
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_src" -eq 1 ] || [ "$need_update" -eq 1 ]; then
  "${SUDO[@]}" apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
apt-get --print-uris source libdumb >/dev/null 2>&1 || { echo "setup: apt has no source entry for libdumb" >&2; exit 1; }
