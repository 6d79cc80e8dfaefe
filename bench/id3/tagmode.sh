#!/bin/bash
# Tag mode as a whole process writing one ID3v1 tag into an MP3, timed
# against id3tool writing the same fields into another copy of the file;
# id3v2 and mid3v2 are timed in the same run for reference.
# Usage: bench/id3/tagmode.sh [--check] [BUILD_DIR]   (BUILD_DIR: build)
# Prints the median wall-time ratio zopra/id3tool; the target is 1.2 or
# less, and --check makes a ratio above it fail the script.
# ZOPRA_BENCH_ROUNDS: rounds of zopra against id3tool (default 7).
set -eu

check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
build=$(cd "${1:-build}" && pwd)
target=1.2

for tool in hyperfine lame sox id3tool id3v2; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
if [ ! -x "$build/zopra" ]; then
  echo "$build/zopra has not been built" >&2
  exit 2
fi
mid3v2="/usr/bin/python3 /usr/bin/mid3v2"
[ -e /usr/bin/mid3v2 ] || mid3v2=mid3v2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the program in a folder of its own, so that its settings file
# (written at the end of every run) stays out of the build folder. Both tool
# paths name existing files, so no message is shown.
mkdir "$work/program"
cp "$build/zopra" "$work/program/"
if [ -e "$build/libzopra-qt.so" ]; then cp "$build/libzopra-qt.so" "$work/program/"; fi
lame=$(command -v lame)
printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n' "$lame" "$lame" >"$work/program/zopra.ini"

sox -n -r 44100 -c 2 "$work/tone.wav" synth 3 sine 440
lame --quiet "$work/tone.wav" "$work/tone.mp3"
for name in zopra id3tool id3v2 mid3v2; do cp "$work/tone.mp3" "$work/$name.mp3"; done

title=Benchmark
artist=Zopra
album=Timings
year=2024
genre=17
comment=Median
pad() { printf '%-*s' "$2" "$1"; }
block="$(pad $title 30)$(pad $artist 30)$(pad $album 30)$(pad $year 4)$(pad $genre 3)$(pad $comment 30)"

unset DISPLAY WAYLAND_DISPLAY
zopra_cmd="$work/program/zopra '\"$work/zopra.mp3\" $block'"
id3tool_cmd="id3tool -t $title -r $artist -a $album -y $year -n $comment -g $genre $work/id3tool.mp3"

# This machine's speed drifts over minutes, so zopra and id3tool are timed in
# short rounds, in turns, and the ratio is the median of the rounds' ratios.
# No shell between hyperfine and the programs; the argument text is one
# argument, single-quoted for hyperfine's own splitting.
rounds=${ZOPRA_BENCH_ROUNDS:-7}
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    set -- -n zopra "$zopra_cmd" -n id3tool "$id3tool_cmd"
  else
    set -- -n id3tool "$id3tool_cmd" -n zopra "$zopra_cmd"
  fi
  hyperfine -N --warmup 20 --runs 400 --style none --export-json "$work/round$round.json" "$@" \
    >/dev/null
done
hyperfine -N --warmup 5 --min-runs 40 --style basic --export-json "$work/others.json" \
  -n id3tool "$id3tool_cmd" \
  -n id3v2 "id3v2 -1 -t $title -a $artist -A $album -y $year -c $comment -g $genre $work/id3v2.mp3" \
  -n mid3v2 "$mid3v2 -t $title -a $artist -A $album -y $year -c $comment -g $genre $work/mid3v2.mp3"

# A run that wrote nothing would be fast for the wrong reason.
if [ "$(tail -c 128 "$work/zopra.mp3" | head -c 12)" != "TAG$title" ]; then
  echo "zopra wrote no tag into $work/zopra.mp3" >&2
  exit 1
fi

/usr/bin/python3 - "$work" "$rounds" "$target" "$check" <<'PY'
import json, statistics, sys

work, rounds, target, check = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4] == "1"
def medians(path):
    return {r["command"]: r["median"] for r in json.load(open(path))["results"]}
ratios = []
for r in range(1, rounds + 1):
    m = medians(f"{work}/round{r}.json")
    ratios.append(m["zopra"] / m["id3tool"])
    print(f"round {r}: zopra {m['zopra'] * 1000:.3f} ms, id3tool {m['id3tool'] * 1000:.3f} ms, "
          f"ratio {ratios[-1]:.3f}")
others = medians(f"{work}/others.json")
print()
for name, seconds in others.items():
    print(f"{name:8} median {seconds * 1000:7.2f} ms  ({seconds / others['id3tool']:.2f} x id3tool)")
ratio = statistics.median(ratios)
verdict = "within" if ratio <= target else "over"
print(f"zopra/id3tool median ratio over {rounds} rounds: {ratio:.2f} "
      f"({verdict} the target of {target})")
sys.exit(1 if check and ratio > target else 0)
PY
