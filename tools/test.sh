#!/usr/bin/env bash
# The whole suite from a fresh Debian 12 machine: installs what is missing, fetches DUMB's
# source and the corpus of real modules, then builds and tests the native and the
# sanitizer configurations (the native one also under valgrind, the sanitizer one also
# over damaged copies of the corpus), fuzzes the plug-in for a minute per harness, and
# tests the Windows DLL under Wine and the 32-bit ARM builds (armel, armhf) under qemu-user.
# The native build goes first: its tests write the hashes of its PCM that the cross
# builds' must match.
source "$(dirname "$0")/lib.sh"
jobs=$(nproc)

# Once for the whole run: the scripts below find it done (tools/lib.sh).
trelkin_setup valgrind
bash tools/fetch-corpus.sh >/dev/null
export TRELKIN_REQUIRE_CORPUS=1

for preset in native asan; do
  echo "== $preset"
  trelkin_build "$preset"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = native ]; then
    echo "== valgrind"
    bash tools/valgrind.sh
  else
    echo "== mutation"
    bash tools/mutate.sh 8000
  fi
done
# The benchmark's smoke run: no speed asserted, but every plug-in it compares must load.
build/native/bin/trelkin-bench --reps 1 --upstream build/native/bin/trelkin-upstream.so examples/demo.xm >/dev/null

echo "== portable"
# Our DUMB's portable resampling loops, which ARM runs, held to unmodified DUMB natively.
trelkin_build portable --target identity_tests
build/portable/bin/identity_tests --gtest_brief=1

echo "== fuzz"
# Each harness for a minute, side by side. A fault fails the run, after the Windows suite
# has had its say too.
fuzz_status=0
bash tools/fuzz.sh 60 || fuzz_status=$?

echo "== windows"
trelkin_build windows
# Under Wine, in the build tree's own prefix, on a virtual display: the prefix and its
# wineserver are made and started once, before CTest lists the tests (which runs each test
# program), and stopped at the end, whatever the outcome.
trap 'bash tools/wine-run.sh --stop-server' EXIT
bash tools/with-xvfb.sh bash -c '
  trap "bash tools/wine-run.sh --stop-server" EXIT
  bash tools/wine-run.sh --start-server
  ctest --preset windows -j "$1"
  # A smoke run of the DLL bench: both DLLs load, take a setting, and render the same bytes.
  bash tools/wine-run.sh build/windows/bin/trelkin-dllbench.exe --reps 1 --settings default,mono examples/demo.xm >/dev/null' _ "$jobs"

echo "== windows package"
cmake --build --preset windows --target package >/dev/null
# The version is the project() line's, as the build has it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
[ -n "$version" ] || { echo "no CMAKE_PROJECT_VERSION in build/windows/CMakeCache.txt"; exit 1; }
zip=build/windows/trelkin-$version-win32.zip
listing=$(cmake -E tar tf "$zip")
expected=$(printf 'trelkin-%s-win32/README-GSPlayer.txt\ntrelkin-%s-win32/trelkin.dll' "$version" "$version")
[ "$listing" = "$expected" ] || { echo "unexpected contents of $zip:"; echo "$listing"; exit 1; }
echo "packaged $zip"

# 32-bit ARM under qemu-user: armel, the Pocket PC's ARMv5TE with soft
# float, and armhf, ARMv7 with VFP.
for preset in arm armhf; do
  echo "== $preset"
  trelkin_build "$preset"
  ctest --preset "$preset" -j "$jobs"
done

[ "$fuzz_status" -eq 0 ] || { echo "fuzzing found faults: see build/fuzz/artifacts/"; exit "$fuzz_status"; }
