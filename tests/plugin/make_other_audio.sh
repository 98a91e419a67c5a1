#!/usr/bin/env bash
# Writes the audio files of other formats that a player also offers the plug-in: WAV from
# trelkin-host's own writer, MP3 from lame (constant bit rate with an ID3v2 tag, and
# variable bit rate with none, which starts with a bare frame), Ogg Vorbis from oggenc and
# FLAC from flac, each of a short render of a module, in stereo and in 8-bit mono. Each is
# written under its own name and under the names of the module formats, and
# OUT/files.txt lists them all, one name a line.
#
#   make_other_audio.sh OUT MODULE HOST...   (HOST...: the command that runs trelkin-host)
set -euo pipefail
out=$1 module=$2
shift 2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

for tool in lame oggenc flac; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/setup.sh" >&2; exit 1; }
done

"$@" render "$module" --limit 12s -o stereo.wav >/dev/null
"$@" render "$module" --limit 12s --mono --8bit --rate 22050 -o mono8.wav >/dev/null

for wav in stereo mono8; do
  lame --quiet -b 128 --id3v2-only --tt "Not a module" --ta "trelkin" "$wav.wav" "$wav-cbr.mp3"
  lame --quiet -V 4 "$wav.wav" "$wav-vbr.mp3"
  oggenc --quiet -q 3 -t "Not a module" "$wav.wav" -o "$wav.ogg"
  flac --silent --force "$wav.wav" -o "$wav.flac"
done

for f in *.wav *.mp3 *.ogg *.flac; do
  echo "$f"
  for ext in mod it s3m xm; do
    cp "$f" "$f.$ext"
    echo "$f.$ext"
  done
done >files.txt
