#!/bin/bash
# Tags a real MP3 through tag mode, the program running as its own process
# without a display, and reads the tag back with an outside ID3 reader.
# Usage: tagmode_e2e.sh BUILD_DIR. Exits 77 (skipped) when a tool is missing.
set -eu

build=${1:?usage: tagmode_e2e.sh BUILD_DIR}
for tool in lame sox timeout; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import mutagen' 2>/dev/null ||
  { echo "skipped: python3-mutagen is not installed"; exit 77; }
if [ ! -x "$build/zopra" ]; then
  echo "FAIL: $build/zopra has not been built" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program keeps its settings beside itself: a copy in its own folder
# leaves the build folder's zopra.ini alone. Both tool paths name existing
# files, so start-up shows no message.
mkdir "$work/program"
cp "$build/zopra" "$work/program/"
if [ -e "$build/libzopra-qt.so" ]; then cp "$build/libzopra-qt.so" "$work/program/"; fi
lame=$(command -v lame)
printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n[Options]\nAutoDelete=0\n' \
  "$lame" "$lame" >"$work/program/zopra.ini"

music="$work/my music"
mkdir "$music"
sox -n -r 44100 -c 1 "$music/tone.wav" synth 0.5 sine 440
lame --quiet "$music/tone.wav" "$music/my tone.mp3"
mp3="$music/my tone.mp3"
cp "$mp3" "$work/untagged.mp3"

# Characters a command interpreter would act on must reach the tag unchanged.
title='Tone & "Test" 100% | <ok>'
artist='Sox Sine'
album='Generated $HOME'
year='2024'
genre=17
comment='end to end'
pad() { printf '%-*s' "$2" "$1"; }
block="$(pad "$title" 30)$(pad "$artist" 30)$(pad "$album" 30)$(pad "$year" 4)$(pad "$genre" 3)$(pad "$comment" 30)"
if [ ${#block} -ne 127 ]; then
  echo "FAIL: the field block has ${#block} characters" >&2
  exit 1
fi

status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$work/program/zopra" "\"$mp3\" $block" \
  </dev/null >"$work/out.txt" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: tag mode exited with status $status" >&2
  cat "$work/out.txt" >&2
  exit 1
fi

/usr/bin/python3 - "$mp3" "$work/untagged.mp3" "$title" "$artist" "$album" "$year" "$genre" \
  "$comment" <<'PY'
import sys
from mutagen.id3 import ID3

path, untagged, title, artist, album, year, genre, comment = sys.argv[1:]
failures = []

def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")

try:
    tags = ID3(path)
except Exception as error:
    sys.exit(f"FAIL: no tag could be read: {error}")
text = lambda key: str(tags[key]) if key in tags else None
check("title", text("TIT2"), title)
check("artist", text("TPE1"), artist)
check("album", text("TALB"), album)
check("year", text("TDRC"), year)
check("genre", tags["TCON"].genres if "TCON" in tags else None, ["Rock"])
check("comment", [str(c) for c in tags.getall("COMM")], [comment])

# The block itself: appended after the untouched audio, text padded with spaces.
data = open(path, "rb").read()
audio = open(untagged, "rb").read()
check("length", len(data), len(audio) + 128)
check("audio", data[:len(audio)] == audio, True)
field = lambda text, width: text.ljust(width).encode("cp1252")
want = (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
        field(comment, 30) + bytes([int(genre)]))
check("block", data[-128:], want)

if failures:
    print("FAIL:", *failures, sep="\n  ", file=sys.stderr)
    sys.exit(1)
print("tag mode wrote every field")
PY

if [ ! -e "$work/program/zopra.ini" ] || ! grep -q '^LastTab=' "$work/program/zopra.ini"; then
  echo "FAIL: tag mode did not write its settings file beside the program" >&2
  exit 1
fi
