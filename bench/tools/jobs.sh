#!/bin/sh
# Real jobs (the program's own start of the script, the adapters, tag mode for
# every encoded file unless said) against the outside tools run directly on
# the same files with the same switches. A job is timed from the start of the job as
# the Encode or Decode button makes it to the end of its script; the window
# the button is in runs already, so the start of the program that stands in
# for it here is left out. Each figure is the median of alternating
# rounds' ratios, so that a machine that speeds up or slows down over the run
# weighs on both sides alike.
#
#   encode, every core   20 WAV files of 30 s vs lame under xargs -P nproc   <= 0.92
#   encode, mixed        5 s to 120 s, longest first vs list-order xargs      <  1.00
#                        (the longest tracks last in the list)
#   encode, many short   1,000 WAV files of 1 s vs lame under xargs -P nproc  <= 1.00
#   the same, untagged   no tag data: the adapter renames each result itself  <= 1.00
#   encode, Jobs=1       vs lame once per file                                <= 1.05
#   FLAC, every core     20 FLAC files of 30 s vs ffmpeg's libmp3lame under
#                        xargs -P nproc, at the same quality                  <= 0.90
#   FLAC, Jobs=1         vs flac -dc | lame once per file                     <= 1.00
#   FLAC album           12 tagged tracks of 60 s with a cover, untagged in
#                        the program, vs soundconverter -b at 128 kbit/s      <= 0.50
#   decode, every core   20 MP3 files to WAV vs mpg123 under xargs -P nproc  <= 1.10
#   decode, Jobs=1       vs mpg123 once per file                              <= 1.10
#   decode AIFF, Jobs=1  vs mpg123 then sox once per file                     (shown only)
#
# usage: bench/tools/jobs.sh [BUILD_DIR]; ZOPRA_BENCH_ROUNDS (default 5) rounds each,
# ZOPRA_BENCH_ONLY a pattern of the figures to measure ('decode*').
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${ZOPRA_BENCH_ROUNDS:-5}
only=${ZOPRA_BENCH_ONLY:-*}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir prog tool wav mixed short mp3 every-mp3 mixed-mp3 short-mp3 out state flac flac-mp3 album \
  album-mp3 sc
# A private program folder, tool folder and state folder, so the build's own
# settings and job files stay as they are.
export XDG_STATE_HOME="$work/state"
cp "$build/zopra" prog/
cp "$build/tools/l3enc" "$build/tools/l3dec" tool/
# l3enc loads its FFmpeg module from its own folder, for other sources than plain WAV.
if [ -e "$build/tools/l3enc-sources.so" ]; then cp "$build/tools/l3enc-sources.so" tool/; fi
printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\n[Options]\nDeleteWatch=0\n' \
  "$work/tool/l3enc" "$work/tool/l3dec" >prog/zopra.ini

for i in $(seq -w 1 20); do
  sox -n -r 44100 -c 2 "wav/Track $i.wav" synth 30 pinknoise gain -10
  # An album of tracks from 5 s to a minute in no order, whose three longest
  # (100 s to 120 s) come last, as a pool taking the list order starts them.
  n=${i#0}
  if [ "$n" -gt 17 ]; then seconds=$((120 - (20 - n) * 10)); else seconds=$((5 + (n * 7 % 17) * 3)); fi
  sox -n -r 44100 -c 2 "mixed/Mixed $i.wav" synth "$seconds" pinknoise gain -10
done
# FLAC holds integer samples: the same sound at 16 bits.
for i in $(seq -w 1 20); do sox -V1 "wav/Track $i.wav" -b 16 "flac/Track $i.flac"; done
# An album as people have them: tags in every track and a cover.
convert -size 500x500 plasma:fractal "$work/cover.jpg" 2>/dev/null ||
  sox -n -r 8000 -c 1 "$work/cover.jpg" synth 0.1 sine 1 2>/dev/null
for i in $(seq -w 1 12); do
  sox -n -r 44100 -c 2 -b 16 "album/$i Song.flac" synth 60 pinknoise gain -10
  metaflac --set-tag="TITLE=Song $i" --set-tag=ARTIST=Band --set-tag=ALBUM=Album \
    --set-tag=DATE=2026 --set-tag="TRACKNUMBER=$i" --set-tag=TRACKTOTAL=12 \
    --import-picture-from="$work/cover.jpg" "album/$i Song.flac"
done
# A thousand short ones, where what a job does around each file counts most.
sox -n -r 44100 -c 2 short/one.wav synth 1 pinknoise gain -10
for i in $(seq -w 1 1000); do cp short/one.wav "short/Short $i.wav"; done
rm short/one.wav
# job ARGS...: runs a job; its time, from the start of the job to its end, goes to job-time.
job() { "$build/bench/zopra_bench_job" "$@" >job-time 2>/dev/null; }
job encode "$work/tool/l3enc" "$work/wav" "$work/mp3" "$work/prog/" 0

# The switches l3enc gives lame for "-br 128000 -hq -crc" on these files;
# lame names its output after its input. l3dec decodes as mpg123 -w does.
lame_switches='--nohist --resample 44.1 -b 128 -q 2 -p -S'
now() { date +%s%N; }

# figure NAME TARGET JOB-COMMAND DIRECT-COMMAND CLEAN-COMMAND
figure() {
  name=$1 target=$2 ours=$3 theirs=$4 clean=$5
  # shellcheck disable=SC2254 # a pattern on purpose
  case $name in $only) ;; *) return 0 ;; esac
  : >ratios
  eval "$ours"  # warm-up
  eval "$clean"
  for round in $(seq "$rounds"); do
    # Each side starts on a settled file system without results of its own
    # (an older result that a job replaces would cost it the removal): the
    # files the last round removed are written off first, and the side that
    # goes first changes.
    sync
    if [ $((round % 2)) -eq 1 ]; then eval "$ours"; fi
    start=$(now)
    eval "$theirs"
    end=$(now)
    if [ $((round % 2)) -eq 0 ]; then sync; eval "$ours"; fi
    eval "$clean"
    echo "$(cat job-time) $((end - start))" >>ratios
  done
  /usr/bin/python3 - "$name" "$target" "$cores" ratios <<'PY'
import statistics, sys
name, target, cores, path = sys.argv[1:]
rows = [tuple(map(int, line.split())) for line in open(path)]
ratio = statistics.median(a / b for a, b in rows)
job = statistics.median(a for a, _ in rows) / 1e9
direct = statistics.median(b for _, b in rows) / 1e9
print(f"{name:<22} {cores:>2} cores  job {job:6.3f} s  direct {direct:6.3f} s  "
      f"ratio {ratio:.3f}  (target {target})")
print("  rounds: " + " ".join(f"{a / b:.3f}" for a, b in rows))
PY
}

echo "median of $rounds alternating rounds"
figure 'encode, every core' '<= 0.92' \
  'job encode "$work/tool/l3enc" "$work/wav" "$work/every-mp3" "$work/prog/" 0' \
  'printf "%s\0" wav/*.wav | xargs -0 -P "$cores" -n 1 lame $lame_switches 2>/dev/null' \
  'rm -f wav/*.mp3 every-mp3/*'
figure 'encode, mixed lengths' '< 1.00' \
  'job encode "$work/tool/l3enc" "$work/mixed" "$work/mixed-mp3" "$work/prog/" 0' \
  'printf "%s\0" mixed/*.wav | xargs -0 -P "$cores" -n 1 lame $lame_switches 2>/dev/null' \
  'rm -f mixed/*.mp3 mixed-mp3/*'
figure 'encode, many short' '<= 1.00' \
  'job encode "$work/tool/l3enc" "$work/short" "$work/short-mp3" "$work/prog/" 0' \
  'printf "%s\0" short/*.wav | xargs -0 -P "$cores" -n 1 lame $lame_switches 2>/dev/null' \
  'rm -f short/*.mp3 short-mp3/*'
figure 'encode, many short, untagged' '<= 1.00' \
  'job untagged-encode "$work/tool/l3enc" "$work/short" "$work/short-mp3" "$work/prog/" 0' \
  'printf "%s\0" short/*.wav | xargs -0 -P "$cores" -n 1 lame $lame_switches 2>/dev/null' \
  'rm -f short/*.mp3 short-mp3/*'
figure 'encode, Jobs=1' '<= 1.05' \
  'job encode "$work/tool/l3enc" "$work/wav" "$work/every-mp3" "$work/prog/" 1' \
  'for f in wav/*.wav; do lame $lame_switches "$f" 2>/dev/null; done' \
  'rm -f wav/*.mp3 every-mp3/*'
figure 'FLAC, every core' '<= 0.90' \
  'job encode "$work/tool/l3enc" "$work/flac" "$work/flac-mp3" "$work/prog/" 0' \
  'printf "%s\0" flac/*.flac | xargs -0 -P "$cores" -I{} ffmpeg -v error -nostdin -y -i {} \
     -codec:a libmp3lame -b:a 128k -compression_level 2 {}.mp3' \
  'rm -f flac/*.mp3 flac-mp3/*'
figure 'FLAC, Jobs=1' '<= 1.00' \
  'job encode "$work/tool/l3enc" "$work/flac" "$work/flac-mp3" "$work/prog/" 1' \
  'for f in flac/*.flac; do flac -dcs "$f" | lame $lame_switches - "$f.mp3" 2>/dev/null; done' \
  'rm -f flac/*.mp3 flac-mp3/*'
figure 'FLAC album' '<= 0.50' \
  'job plain-encode "$work/tool/l3enc" "$work/album" "$work/album-mp3" "$work/prog/" 0' \
  'soundconverter -b album/*.flac -f mp3 -m cbr -q 128 -o "$work/sc" -e overwrite >/dev/null 2>&1' \
  'rm -rf sc/* album-mp3/*'
figure 'decode, every core' '<= 1.10' \
  'job decode "$work/tool/l3dec" "$work/mp3" "$work/out" 0 0' \
  'printf "%s\0" mp3/*.mp3 | xargs -0 -P "$cores" -I{} mpg123 -q -w {}.wav {}' \
  'rm -f mp3/*.wav out/*'
figure 'decode, Jobs=1' '<= 1.10' \
  'job decode "$work/tool/l3dec" "$work/mp3" "$work/out" 0 1' \
  'for f in mp3/*.mp3; do mpg123 -q -w "$f.wav" "$f"; done' \
  'rm -f mp3/*.wav out/*'
figure 'decode AIFF, Jobs=1' 'shown only' \
  'job decode "$work/tool/l3dec" "$work/mp3" "$work/out" 2 1' \
  'for f in mp3/*.mp3; do mpg123 -q -w "$f.wav" "$f" && sox -V1 "$f.wav" -t aiff "$f.aiff"; done' \
  'rm -f mp3/*.wav mp3/*.aiff out/*'
ls mp3 | wc -l | xargs printf 'MP3 files made by the encode job: %s\n'
