#!/bin/sh
# Twenty 30-second WAV files encoded through the generated script (adapter,
# tag mode for each file) against lame run directly on the same files with the
# same settings. Target: a median ratio of at most 1.05.
# usage: bench/tools/encode.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/wav" "$work/mp3" "$work/direct" "$work/prog" "$work/tool"
for i in $(seq -w 1 20); do
  sox -n -r 44100 -c 2 "$work/wav/Track $i.wav" synth 30 pinknoise gain -10
done
# A private program folder and tool folder, so the build's own settings and
# scripts stay as they are.
cp "$build/zopra" "$work/prog/"
printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n' "$work/tool/l3enc" "$build/tools/l3dec" \
  >"$work/prog/zopra.ini"
cp "$build/tools/l3enc" "$work/tool/"
script=$("$build/bench/zopra_make_encode_script" "$work/tool/l3enc" "$work/wav" "$work/mp3" \
  "$work/prog/")
# The switches l3enc gives lame for "-br 128000 -hq -crc" on these files.
cat >"$work/direct.sh" <<DIRECT
for f in "$work"/wav/*.wav; do
  n=\${f##*/}
  lame --nohist --resample 44.1 -b 128 -q 2 -p -S "\$f" "$work/direct/\${n%.wav}.mp3"
done
DIRECT
# Rounds alternate between the two, so that a machine that speeds up or slows
# down over the run weighs on both alike; the figure is the median of the
# rounds' ratios.
now() { date +%s%N; }
rounds=${ZOPRA_BENCH_ROUNDS:-5}
sh "$script" >/dev/null 2>&1  # warm-up
: >"$work/ratios"
for round in $(seq "$rounds"); do
  start=$(now)
  sh "$script" >/dev/null 2>&1
  middle=$(now)
  sh "$work/direct.sh" >/dev/null 2>&1
  end=$(now)
  echo "$round $((middle - start)) $((end - middle))" >>"$work/ratios"
done
/usr/bin/python3 - "$work/ratios" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for r, script, lame in rows:
    print(f"round {r}: script {int(script) / 1e9:.2f} s, lame {int(lame) / 1e9:.2f} s, "
          f"ratio {int(script) / int(lame):.3f}")
ratio = statistics.median(int(s) / int(l) for _, s, l in rows)
print(f"median ratio {ratio:.3f} (target <= 1.05)")
PY
ls "$work/mp3" | wc -l | xargs printf 'MP3 files made by the script: %s\n'
