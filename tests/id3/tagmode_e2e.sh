#!/bin/bash
# Tags real MP3s through tag mode, the program running as its own process
# without a display, and reads both tags back with outside readers: mutagen
# and exiftool for the ID3v2 tag (id3v2, whose id3lib reads no 2.4 tag,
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

# tag FILE TITLE ARTIST ALBUM YEAR GENRE COMMENT; with job=1, as a job runs it.
tag() {
  local mp3=$1 status=0
  shift
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY ZOPRA_JOB="${job:-}" timeout 30 \
    "$work/program/zopra" \
    "\"$mp3\" $(block "$@")" </dev/null >"$work/out.txt" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { fail "tag mode exited with status $status: $(cat "$work/out.txt")"; }
}

# check FILE UNTAGGED VERSION TITLE ARTIST ALBUM YEAR GENRE COMMENT [KEPT FRAME IDS...]
# VERSION: 2.4 or 2.3 for the ID3v2 tag's, "no" for a start left as it was.
check() {
  /usr/bin/python3 - "$@" <<'PY' || failures=$((failures + 1))
import json, os, subprocess, sys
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
listing = subprocess.run(["id3v2", "-l", path], capture_output=True).stdout.decode("cp1252", "replace")
for label, text in (("Title  : ", title), ("Artist: ", artist), ("Album  : ", album)):
    shown = text[:30].encode("cp1252", "replace").decode("cp1252")
    if label + shown not in listing:
        problems.append(f"id3v2 -l does not show {label}{shown!r}:\n{listing}")

if want_v2 == "no":
    check("start of the file", head, old_head)
else:
    tags = ID3(path, load_v1=False)
    minor = {"2.4": 4, "2.3": 3}[want_v2]
    check("version", tags.version, (2, minor, 0))
    # A blank field has no frame, nor has a year other than four digits.
    text = lambda key: tags[key].text if key in tags else None
    want = lambda value: [value] if value else None
    year_v2 = year if len(year) == 4 and year.isascii() and year.isdigit() else ""
    # DATE: a whole date the tag carries, as mutagen gives it.
    year_v2 = os.environ.get("DATE", year_v2)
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
        ["exiftool", "-j", "-charset", "UTF8", f"-ID3v2_{minor}:all", path],
        capture_output=True, check=True).stdout)[0]
    # exiftool's 2.3 Year is TYER alone.
    date_name, date_v2 = ("RecordingTime", year_v2) if minor == 4 else ("Year", year_v2[:4])
    for name, value in (("Title", title), ("Artist", artist), ("Album", album),
                        (date_name, date_v2), ("Comment", comment)):
        # exiftool reads 2.3's UTF-16 as UCS-2, without surrogate pairs;
        # mutagen above reads them.
        if minor == 3 and any(ord(ch) > 0xFFFF for ch in value):
            continue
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

# A fresh MP3 from the encoder adapter, whose tag is version 2.4 with room
# for tag mode's frames, is tagged in place.
cp "$work/fresh.mp3" "$music/song one.mp3"
mp3="$music/song one.mp3"
before=$(inode "$mp3")
tag "$mp3" "L'été indien" "São Paulo, 1984" "日本語" 1984 17 "– ✓"
check "$mp3" "$work/fresh.mp3" 2.4 "L'été indien" "São Paulo, 1984" "日本語" 1984 17 "– ✓" TSSE TLEN
[ "$(inode "$mp3")" = "$before" ] || fail "a fresh MP3 from l3enc was written anew"

# The largest fields still fit the room l3enc made.
wide=$(/usr/bin/python3 -c 'print("𝄞" * 30, end="")')
cp "$work/fresh.mp3" "$music/wide.mp3"
before=$(inode "$music/wide.mp3")
tag "$music/wide.mp3" "$wide" "$wide" "$wide" "𝄞𝄞𝄞𝄞" 17 "$wide"
check "$music/wide.mp3" "$work/fresh.mp3" 2.4 "$wide" "$wide" "$wide" "𝄞𝄞𝄞𝄞" 17 "$wide"
[ "$(inode "$music/wide.mp3")" = "$before" ] || fail "the largest fields did not fit in place"

# Re-tagging keeps what another tagger added: a picture, a track number and
# lyrics, in a 2.4 tag and in a 2.3 one, each in its version.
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
  check "$mp3" "$work/before-retag.mp3" "2.$version" "–" "Ärtist $version" "" 2024 -1 "again" \
    APIC TRCK USLT TSSE
done

# An MP3 without a tag gets one in front of its audio; a year of three
# digits goes into the ID3v1 block alone.
cp "$work/bare.mp3" "$music/bare.mp3"
tag "$music/bare.mp3" "Bare" "" "" 197 17 ""
check "$music/bare.mp3" "$work/bare.mp3" 2.4 "Bare" "" "" 197 17 ""

# An MP3 as the encoder adapter leaves it in a job: a 2.4 tag carried from
# its source, with a cover and a track, and its ID3v1 block.
carried() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, TRCK, APIC
path = sys.argv[1]
tags = ID3()
tags.add(TIT2(encoding=3, text=["Carried title"]))
tags.add(TPE1(encoding=3, text=["A carried artist whose name is longer than thirty"]))
tags.add(TALB(encoding=3, text=["Carried álbum"]))
tags.add(TDRC(encoding=3, text=["2001"]))
tags.add(TCON(encoding=3, text=["Rock"]))
tags.add(COMM(encoding=3, lang="eng", desc="", text=["carried comment"]))
tags.add(TRCK(encoding=3, text=["4/9"]))
tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=b"\xff\xd8\xff\xe0cover"))
tags.save(path, v2_version=4, padding=lambda info: 2048)
with open(path, "ab") as f:
    f.write(b"TAG" + b"Carried title".ljust(30) + b"A carried artist whose name is"
            + b"Carried \xe1lbum".ljust(30) + b"2001" + b"carried comment".ljust(30) + bytes([17]))
PY
}
for job in 1 ""; do
  cp "$work/bare.mp3" "$music/carried.mp3"
  carried "$music/carried.mp3"
  cp "$music/carried.mp3" "$work/before-merge.mp3"
  tag "$music/carried.mp3" "New title" "" "" "" -1 ""
  if [ -n "$job" ]; then
    # A job's blank fields keep what the MP3 carries, in both tags.
    check "$music/carried.mp3" "$work/before-merge.mp3" 2.4 "New title" \
      "A carried artist whose name is longer than thirty" "Carried álbum" 2001 17 \
      "carried comment" TRCK APIC
  else
    # By hand a blank field clears the carried one, as it always has.
    check "$music/carried.mp3" "$work/before-merge.mp3" 2.4 "New title" "" "" "" -1 "" TRCK APIC
  fi
done
job=

# ID3v2=3 makes a 2.4 tag 2.3: the date (kept, as a job keeps it) in TYER,
# TDAT and TIME, the 2.4 frames 2.3 cannot hold left out, the others
# converted.
settings 'ID3v2=3
'
cp "$work/bare.mp3" "$music/to23.mp3"
/usr/bin/python3 - "$music/to23.mp3" <<'PY'
import sys
from mutagen.id3 import ID3, TDRC, TDRL, TIPL, TPE2, APIC
tags = ID3()
tags.add(TDRC(encoding=3, text=["1998-07-21T10:30"]))
tags.add(TDRL(encoding=3, text=["1999"]))
tags.add(TIPL(encoding=3, people=[["producer", "Ünal"]]))
tags.add(TPE2(encoding=3, text=["Ωμέγα", "Ärzte"]))
tags.add(APIC(encoding=3, mime="image/png", type=3, desc="Ω", data=b"\x89PNG\xff\x00"))
tags.save(sys.argv[1], v2_version=4, padding=lambda info: 2048)
PY
cp "$music/to23.mp3" "$work/before-23.mp3"
job=1 tag "$music/to23.mp3" "Twenty-three" "" "" "" -1 ""
DATE="1998-07-21 10:30:00" check "$music/to23.mp3" "$work/before-23.mp3" 2.3 "Twenty-three" \
  "" "" 1998 -1 "" TPE2 APIC
/usr/bin/python3 - "$music/to23.mp3" <<'PY' || fail "the 2.4 frames were not carried into 2.3"
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], load_v1=False, translate=False)
want = {"TIT2": ["Twenty-three"], "TYER": ["1998"], "TDAT": ["2107"], "TIME": ["1030"],
        "TPE2": ["Ωμέγα/Ärzte"]}
problems = [f"{k}: {t[k].text if k in t else None!r}" for k, v in want.items()
            if k not in t or [str(x) for x in t[k].text] != v]
if "IPLS" not in t or t["IPLS"].people != [["producer", "Ünal"]]:
    problems.append(f"IPLS: {t.get('IPLS')!r}")
apic = t.getall("APIC")
if len(apic) != 1 or apic[0].desc != "Ω" or apic[0].data != b"\x89PNG\xff\x00":
    problems.append(f"APIC: {apic!r}")
problems += [f"{gone} is still there" for gone in ("TDRC", "TDRL", "TIPL") if gone in t]
if problems:
    print("2.3 conversion:", *problems, sep="\n  ", file=sys.stderr)
    sys.exit(1)
PY
# A 2.3 tag stays 2.3 whatever the entry asks for.
settings 'ID3v2=4
'
tag "$music/to23.mp3" "Still 2.3" "" "" 1999 -1 ""
/usr/bin/python3 -c 'import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1], load_v1=False)
sys.exit(t.version != (2, 3, 0) or str(t["TIT2"]) != "Still 2.3")' "$music/to23.mp3" ||
  fail "ID3v2=4 turned a 2.3 tag into another version"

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
