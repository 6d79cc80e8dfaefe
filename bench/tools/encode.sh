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
hyperfine -w 1 -r 3 --export-json "$work/result.json" \
  -n script "sh '$script' >/dev/null 2>&1" -n lame "sh '$work/direct.sh'"
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"script {runs['script']:.2f} s, lame {runs['lame']:.2f} s, "
      f"ratio {runs['script'] / runs['lame']:.3f} (target <= 1.05)")
PY
ls "$work/mp3" | wc -l | xargs printf 'MP3 files made by the script: %s\n'
