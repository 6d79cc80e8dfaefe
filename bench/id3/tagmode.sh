#!/bin/bash
# Tag mode as a whole process writing both tags (ID3v2 at the start, ID3v1
# at the end) into a fresh MP3 from the encoder adapter, started as a job
# starts it, timed against id3v2
# writing the same fields into a copy of it (both tags too) and against
# id3tool writing the ID3v1 tag alone; mid3v2 is timed once for reference.
# Then tag mode re-tagging a 10 MB MP3 against a 100 KB one, both with room
# in their tags.
# Usage: bench/id3/tagmode.sh [--check] [BUILD_DIR]   (BUILD_DIR: build)
# Prints median wall-time ratios; the targets are zopra/id3v2 1.0 or less,
# zopra/id3tool 1.2 or less, and 10 MB/100 KB within 1.1; --check makes a
# ratio above its target fail the script.
# ZOPRA_BENCH_ROUNDS: rounds of each comparison (default 15).
set -eu

check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
build=$(cd "${1:-build}" && pwd)

for tool in hyperfine lame sox id3tool id3v2; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
if [ ! -x "$build/zopra" ] || [ ! -x "$build/tools/l3enc" ]; then
  echo "$build/zopra or $build/tools/l3enc has not been built" >&2
  exit 2
fi
mid3v2="/usr/bin/python3 /usr/bin/mid3v2"
[ -e /usr/bin/mid3v2 ] || mid3v2=mid3v2
echo "cores: $(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the program in a folder of its own, so that its settings file
# (written at the end of every run) stays out of the build folder. Both tool
# paths name existing files, so no message is shown.
mkdir "$work/program"
cp "$build/zopra" "$work/program/"
lame=$(command -v lame)
printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n' "$lame" "$lame" >"$work/program/zopra.ini"

encode() {  # SECONDS RATE OUTPUT
  sox -n -r 44100 -c 2 "$work/tone.wav" synth "$1" sine 440
  "$build/tools/l3enc" "$work/tone.wav" "$3" -br "$2" 2>/dev/null
}
encode 3 128000 "$work/tone.mp3"
for name in zopra id3tool id3v2 mid3v2; do cp "$work/tone.mp3" "$work/$name.mp3"; done
encode 2.5 320000 "$work/small.mp3"
encode 260 320000 "$work/large.mp3"

title=Benchmark
artist=Zopra
album=Timings
year=2024
genre=17
comment=Median
pad() { printf '%-*s' "$2" "$1"; }
block="$(pad $title 30)$(pad $artist 30)$(pad $album 30)$(pad $year 4)$(pad $genre 3)$(pad $comment 30)"

unset DISPLAY WAYLAND_DISPLAY
# The other programs do not look at it.
export ZOPRA_JOB=bench
zopra_cmd() { echo "$work/program/zopra '\"$1\" $block'"; }
id3tool_cmd="id3tool -t $title -r $artist -a $album -y $year -n $comment -g $genre $work/id3tool.mp3"
id3v2_cmd="id3v2 -t $title -a $artist -A $album -y $year -c $comment -g $genre $work/id3v2.mp3"

# This machine's speed drifts over minutes, so the programs are timed in
# short rounds, in turns, and each ratio is the median of the rounds' ratios.
# No shell between hyperfine and the programs; the argument text is one
# argument, single-quoted for hyperfine's own splitting.
rounds=${ZOPRA_BENCH_ROUNDS:-15}
for round in $(seq "$rounds"); do
  set -- zopra "$(zopra_cmd "$work/zopra.mp3")" id3tool "$id3tool_cmd" id3v2 "$id3v2_cmd"
  case $((round % 3)) in
    1) set -- "$3" "$4" "$5" "$6" "$1" "$2" ;;
    2) set -- "$5" "$6" "$1" "$2" "$3" "$4" ;;
  esac
  hyperfine -N --warmup 20 --runs 100 --style none --export-json "$work/round$round.json" \
    -n "$1" "$2" -n "$3" "$4" -n "$5" "$6" >/dev/null
  if [ $((round % 2)) = 1 ]; then
    set -- -n large "$(zopra_cmd "$work/large.mp3")" -n small "$(zopra_cmd "$work/small.mp3")"
  else
    set -- -n small "$(zopra_cmd "$work/small.mp3")" -n large "$(zopra_cmd "$work/large.mp3")"
  fi
  hyperfine -N --warmup 20 --runs 100 --style none --export-json "$work/size$round.json" "$@" \
    >/dev/null
done
hyperfine -N --warmup 3 --min-runs 20 --style none --export-json "$work/others.json" \
  -n mid3v2 "$mid3v2 -t $title -a $artist -A $album -y $year -c $comment -g $genre $work/mid3v2.mp3" \
  >/dev/null

# A run that wrote nothing would be fast for the wrong reason, and a
# rewrite would not be the in-place write being timed.
for name in zopra small large; do
  file=$work/$name.mp3
  if [ "$(tail -c 128 "$file" | head -c 12)" != "TAG$title" ] ||
    ! /usr/bin/python3 -c 'import sys; from mutagen.id3 import ID3
sys.exit(ID3(sys.argv[1], load_v1=False)["TIT2"].text != [sys.argv[2]])' "$file" "$title"; then
    echo "zopra did not write both tags into $file" >&2
    exit 1
  fi
done

/usr/bin/python3 - "$work" "$rounds" "$check" <<'PY'
import json, statistics, sys

work, rounds, check = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
def medians(path):
    return {r["command"]: r["median"] for r in json.load(open(path))["results"]}
ratios = {"zopra/id3v2": [], "zopra/id3tool": [], "10 MB/100 KB": []}
for r in range(1, rounds + 1):
    m = medians(f"{work}/round{r}.json")
    s = medians(f"{work}/size{r}.json")
    ratios["zopra/id3v2"].append(m["zopra"] / m["id3v2"])
    ratios["zopra/id3tool"].append(m["zopra"] / m["id3tool"])
    ratios["10 MB/100 KB"].append(s["large"] / s["small"])
    print(f"round {r}: zopra {m['zopra'] * 1000:.3f} ms, id3tool {m['id3tool'] * 1000:.3f} ms, "
          f"id3v2 {m['id3v2'] * 1000:.3f} ms; 10 MB {s['large'] * 1000:.3f} ms, "
          f"100 KB {s['small'] * 1000:.3f} ms")
print(f"mid3v2 median {medians(f'{work}/others.json')['mid3v2'] * 1000:.2f} ms")
targets = {"zopra/id3v2": 1.0, "zopra/id3tool": 1.2, "10 MB/100 KB": 1.1}
over = False
for name, values in ratios.items():
    ratio = statistics.median(values)
    verdict = "within" if ratio <= targets[name] else "over"
    over = over or ratio > targets[name]
    print(f"{name} median ratio over {rounds} rounds: {ratio:.2f} "
          f"({verdict} the target of {targets[name]})")
sys.exit(1 if check and over else 0)
PY
