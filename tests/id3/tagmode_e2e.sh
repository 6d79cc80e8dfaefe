#!/bin/bash
# Tags real MP3s through tag mode, the program running as its own process
# without a display, and reads both tags back with outside readers: mutagen
# and exiftool for the ID3v2.4 tag (id3v2, whose id3lib reads no 2.4 tag,
# for the ID3v1 block), mpg123 for the audio.
# Usage: tagmode_e2e.sh BUILD_DIR. Exits 77 (skipped) when a tool is missing.
set -eu

build=${1:?usage: tagmode_e2e.sh BUILD_DIR}
for tool in lame sox mpg123 id3v2 exiftool timeout; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import mutagen' 2>/dev/null ||
  { echo "skipped: python3-mutagen is not installed"; exit 77; }
if [ ! -x "$build/zopra" ] || [ ! -x "$build/tools/l3enc" ]; then
  echo "FAIL: $build/zopra or $build/tools/l3enc has not been built" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The program keeps its settings beside itself: a copy in its own folder
# leaves the build folder's zopra.ini alone. Both tool paths name existing
# files, so start-up shows no message.
mkdir "$work/program"
cp "$build/zopra" "$work/program/"
lame=$(command -v lame)
settings() {
  printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n[Options]\nAutoDelete=0\n%s' \
    "$lame" "$lame" "${1:-}" >"$work/program/zopra.ini"
}
settings

music="$work/my music"
mkdir "$music"
sox -n -r 44100 -c 2 "$music/tone.wav" synth 1 sine 440 gain -6
"$build/tools/l3enc" "$music/tone.wav" "$work/fresh.mp3" -br 128000 2>/dev/null
lame --quiet "$music/tone.wav" "$work/bare.mp3"

# The field block of tag mode: fields padded to their widths in characters.
block() {
  /usr/bin/python3 -c '
import sys
t, a, al, y, g, c = sys.argv[1:]
print(t.ljust(30) + a.ljust(30) + al.ljust(30) + y.ljust(4) + g.ljust(3) + c.ljust(30), end="")
' "$@"
}

# tag FILE TITLE ARTIST ALBUM YEAR GENRE COMMENT
tag() {
  local mp3=$1 status=0
  shift
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$work/program/zopra" \
    "\"$mp3\" $(block "$@")" </dev/null >"$work/out.txt" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { fail "tag mode exited with status $status: $(cat "$work/out.txt")"; }
}

# check FILE UNTAGGED WANT_ID3V2 TITLE ARTIST ALBUM YEAR GENRE COMMENT [KEPT FRAME IDS...]
check() {
  /usr/bin/python3 - "$@" <<'PY' || failures=$((failures + 1))
import json, subprocess, sys
from mutagen.id3 import ID3, ID3NoHeaderError

path, untagged, want_v2, title, artist, album, year, genre, comment, *kept = sys.argv[1:]
genre_name = {"17": "Rock", "-1": None}[genre]
problems = []
def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")

def start_and_audio(data):
    size = 0
    if data[:3] == b"ID3":
        s = data[6:10]
        size = 10 + (s[0] << 21 | s[1] << 14 | s[2] << 7 | s[3])
    end = len(data) - 128 if data[-128:-125] == b"TAG" else len(data)
    return data[:size], data[size:end]

data = open(path, "rb").read()
before = open(untagged, "rb").read()
head, audio = start_and_audio(data)
old_head, old_audio = start_and_audio(before)
check("audio bytes", audio == old_audio, True)

# The ID3v1 block, byte for byte as tag mode has always written it.
field = lambda text, width: text.ljust(width)[:width].encode("cp1252", "replace")
want_block = (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
              field(comment, 30) + bytes([max(int(genre), 0)]))
check("ID3v1 block", data[-128:], want_block)
listing = subprocess.run(["id3v2", "-l", path], capture_output=True).stdout.decode("cp1252")
for label, text in (("Title  : ", title), ("Artist: ", artist), ("Album  : ", album)):
    shown = text.encode("cp1252", "replace").decode("cp1252")
    if label + shown not in listing:
        problems.append(f"id3v2 -l does not show {label}{shown!r}:\n{listing}")

if want_v2 == "no":
    check("start of the file", head, old_head)
else:
    tags = ID3(path, load_v1=False)
    check("version", tags.version, (2, 4, 0))
    # A blank field has no frame, nor has a year other than four digits.
    text = lambda key: tags[key].text if key in tags else None
    want = lambda value: [value] if value else None
    year_v2 = year if len(year) == 4 and year.isascii() and year.isdigit() else ""
    check("title", text("TIT2"), want(title))
    check("artist", text("TPE1"), want(artist))
    check("album", text("TALB"), want(album))
    check("year", [str(t) for t in text("TDRC")] if "TDRC" in tags else None, want(year_v2))
    check("genre", tags["TCON"].genres if "TCON" in tags else None, want(genre_name))
    comments = [(c.lang, c.desc, c.text) for c in tags.getall("COMM") if not c.desc]
    check("comment", comments, [("eng", "", [comment])] if comment else [])
    for key in kept:
        check(f"kept frame {key}", bool(tags.getall(key)), True)
    exif = json.loads(subprocess.run(
        ["exiftool", "-j", "-charset", "UTF8", "-ID3v2_4:all", path],
        capture_output=True, check=True).stdout)[0]
    for name, value in (("Title", title), ("Artist", artist), ("Album", album),
                        ("RecordingTime", year_v2), ("Comment", comment)):
        got = exif.get(name)
        check(f"exiftool {name}", None if got is None else str(got), value or None)

# What a player hears: mpg123's decode, sample for sample.
decode = lambda f: subprocess.run(["mpg123", "-q", "-s", f], capture_output=True).stdout
check("decoded audio", decode(path) == decode(untagged) and len(decode(path)) > 0, True)
if problems:
    print(f"FAIL ({path}):", *problems, sep="\n  ", file=sys.stderr)
    sys.exit(1)
PY
}

inode() { stat -c %i "$1"; }

# A fresh MP3 from the encoder adapter is tagged in place.
cp "$work/fresh.mp3" "$music/song one.mp3"
mp3="$music/song one.mp3"
before=$(inode "$mp3")
tag "$mp3" "L'été indien" "São Paulo, 1984" "日本語" 1984 17 "– ✓"
check "$mp3" "$work/fresh.mp3" yes "L'été indien" "São Paulo, 1984" "日本語" 1984 17 "– ✓" TSSE
[ "$(inode "$mp3")" = "$before" ] || fail "a fresh MP3 from l3enc was written anew"

# The largest fields still fit the room l3enc made.
wide=$(/usr/bin/python3 -c 'print("𝄞" * 30, end="")')
cp "$work/fresh.mp3" "$music/wide.mp3"
before=$(inode "$music/wide.mp3")
tag "$music/wide.mp3" "$wide" "$wide" "$wide" "𝄞𝄞𝄞𝄞" 17 "$wide"
check "$music/wide.mp3" "$work/fresh.mp3" yes "$wide" "$wide" "$wide" "𝄞𝄞𝄞𝄞" 17 "$wide"
[ "$(inode "$music/wide.mp3")" = "$before" ] || fail "the largest fields did not fit in place"

# Re-tagging keeps what another tagger added: a picture, a track number and
# lyrics, in a 2.4 tag and in a 2.3 one.
for version in 4 3; do
  /usr/bin/python3 - "$mp3" "$version" <<'PY'
import sys
from mutagen.id3 import ID3, APIC, TRCK, USLT, TYER
path, version = sys.argv[1], int(sys.argv[2])
tags = ID3(path, load_v1=False)
tags.add(APIC(encoding=3, mime="image/png", type=3, desc="cover", data=b"\x89PNG\xff\xe0" * 50))
tags.add(TRCK(encoding=3, text=["3/12"]))
tags.add(USLT(encoding=1, lang="eng", desc="", text="la la"))
if version == 3:
    tags.update_to_v23()
    tags.add(TYER(encoding=0, text=["1970"]))
tags.save(path, v2_version=version)
PY
  cp "$mp3" "$work/before-retag.mp3"
  tag "$mp3" "–" "Ärtist $version" "" 2024 -1 "again"
  check "$mp3" "$work/before-retag.mp3" yes "–" "Ärtist $version" "" 2024 -1 "again" \
    APIC TRCK USLT TSSE
done

# An MP3 without a tag gets one in front of its audio; a year of three
# digits goes into the ID3v1 block alone.
cp "$work/bare.mp3" "$music/bare.mp3"
tag "$music/bare.mp3" "Bare" "" "" 197 17 ""
check "$music/bare.mp3" "$work/bare.mp3" yes "Bare" "" "" 197 17 ""

# ID3v2=0 in the settings file keeps tag mode to the ID3v1 block.
settings 'ID3v2=0
'
cp "$work/fresh.mp3" "$music/off.mp3"
tag "$music/off.mp3" "Off" "" "" 1999 17 ""
check "$music/off.mp3" "$work/fresh.mp3" no "Off" "" "" 1999 17 ""
grep -q '^ID3v2=0$' "$work/program/zopra.ini" || fail "ID3v2=0 is gone from the settings file"
# Tag mode writes the settings file beside the program as any start does.
grep -q '^LastTab=' "$work/program/zopra.ini" || fail "tag mode did not write its settings file beside the program"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "tag mode wrote both tags as the readers expect"
