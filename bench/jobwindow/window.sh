#!/bin/sh
# The job window's cost, in the real program under Xvfb with the Qt module:
# files picked and encoded with the mouse and keys, as a user does it.
#
#   memory    10,000 files through a stand-in encoder that ends at once, the
#             window open: the program's peak memory above that of an idle
#             main window                                             <= 50 MB
#   CPU       the program's CPU time per finished file, 10,000 files against
#             1,000                                                   flat
#   latency   a file's record in the status file to the window's caption
#                                                                     <= 500 ms
#   encode    20 WAV files of 30 s through the real adapter, the window open,
#             against the same job with no window, the median of alternating
#             rounds                                                  <= 1.02
#
# A job's time is taken the same way on both sides: from its status file's
# appearance to the release of its lock, which its last process holds.
# usage: bench/jobwindow/window.sh [BUILD_DIR]; ZOPRA_BENCH_ROUNDS (default 9).
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../../tests/support" && pwd)
rounds=${ZOPRA_BENCH_ROUNDS:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/prog" "$work/tool" "$work/none" "$work/k1" "$work/k10" "$work/wav" "$work/out"
cp "$build/zopra" "$build/libzopra-qt.so" "$work/prog/"
cp "$build/tools/l3enc" "$work/tool/"
# A stand-in encoder that ends at once with an output of one byte.
printf '#!/bin/sh\nprintf x >"$2"\n' >"$work/tool/instant"
chmod +x "$work/tool/instant"
i=0
while [ "$i" -lt 10000 ]; do
  i=$((i + 1))
  : >"$work/k10/file $i.wav"
  [ "$i" -le 1000 ] && : >"$work/k1/file $i.wav"
done
for i in $(seq -w 1 20); do
  sox -n -r 44100 -c 2 "$work/wav/Track $i.wav" synth 30 pinknoise gain -10
done

cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1
build=$2
rounds=$3
. "$4/main_window.sh"
export XDG_STATE_HOME="$work/state"
now() { date +%s%N; }

# settings ENCODER FOLDER DESTINATION
settings() {
  cat >"$work/prog/zopra.ini" <<INI
[Locations]
EncoderPath=$1
EncLastPath=$2
EncDestination=$3
DecoderPath=$1
[Options]
DeleteWatch=0
LoadMode=0
Mono=0
HQ=0
CRC=0
INI
}

start() {
  "$work/prog/zopra" 2>/dev/null &
  program=$!
  main=$(zopra_main_window "$program") || exit 1
  sleep 1
}

stop() {
  kill "$program"
  wait "$program" 2>/dev/null || true
}

# The summary in the caption of the job window.
summary() {
  zopra_window "^$1\$" 600 >/dev/null || { echo "no window said '$1'" >&2; exit 1; }
}

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$program/status"; }
# Nanoseconds on a CPU, all of the program's threads.
cpu() { cat /proc/"$program"/task/*/schedstat | awk '{ n += $1 } END { printf "%d\n", n }'; }

# timed COMMAND...: runs the command, which starts one job, and prints the
# job's nanoseconds from its status file's appearance to its lock's release.
timed() {
  ls "$work/state/zopra/"*.status 2>/dev/null | sort >"$work/before" || : >"$work/before"
  "$@" &
  starter=$!
  status=
  while [ -z "$status" ]; do
    status=$(ls "$work/state/zopra/"*.status 2>/dev/null | sort | comm -13 "$work/before" - | head -n 1) || true
    [ -n "$status" ] || sleep 0.005
  done
  began=$(now)
  while ! flock -n "$status" true 2>/dev/null; do sleep 0.005; done
  ended=$(now)
  wait "$starter" 2>/dev/null || true
  echo $((ended - began))
}

echo "memory and CPU, $(nproc) cores"
settings "$work/tool/instant" "$work/none" "$work/out"
start
idle=$(kib VmHWM)
stop
for n in 1000 10000; do
  folder=k1
  [ "$n" -eq 10000 ] && folder=k10
  rm -rf "$work/out" && mkdir "$work/out"
  settings "$work/tool/instant" "$work/$folder" "$work/out"
  start
  before=$(cpu)
  zopra_encode_all "$main" 0.5
  summary "$n encoded"
  after=$(cpu)
  peak=$(kib VmHWM)
  eval "cpu_$n=\$((after - before))"
  echo "$n files: peak $((peak / 1024)) MiB, idle main window $((idle / 1024)) MiB," \
    "above idle $(((peak - idle) / 1024)) MiB (target <= 50); CPU $(((after - before) / 1000000)) ms"
  stop
done
/usr/bin/python3 - "$cpu_1000" "$cpu_10000" <<'PY'
import sys
small, large = (int(v) for v in sys.argv[1:])
a, b = small / 1000 / 1e6, large / 10000 / 1e6
print(f"CPU per finished file: {a:.3f} ms at 1,000 files, {b:.3f} ms at 10,000, "
      f"ratio {b / a if a else float('inf'):.2f} (target: flat, about 1)")
PY

echo "from a file's record to the window's caption, 20 records"
# A job of the status file's own making, its lock held as a script holds it;
# the start brings its window back, and each record is timed to the caption.
mkdir -p "$work/state/zopra"
chmod 700 "$work/state" "$work/state/zopra"
status="$work/state/zopra/enc-20250601-140322-1.status"
{
  printf 'zopra-job-status\t1\nkind\tencode\ndestination\t%s\nfiles\t20\n' "$work/out"
  for i in $(seq 20); do printf 'file\t%s\t%s/wav/Track %s.wav\tTrack %s.mp3\n' "$i" "$work" "$i" "$i"; done
  printf 'process\t1\t0\nbegin\n'
} >"$status"
/usr/bin/python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.flock(f, fcntl.LOCK_EX)
time.sleep(600)' "$status" >/dev/null 2>&1 &
holder=$!
settings "$work/tool/instant" "$work/none" "$work/out"
start
job=$(zopra_window '^Encoding 0 of 20$' 10) || { echo "the job's window did not come back" >&2; exit 1; }
: >"$work/latency"
for i in $(seq 20); do
  # Pauses of different lengths meet the window's reads at different points.
  sleep "0.$((30 + i * 7 % 25))"
  written=$(now)
  printf 'done\t%s\n' "$i" >>"$status"
  until xdotool getwindowname "$job" | grep -qx "Encoding $i of 20"; do :; done
  echo $(($(now) - written)) >>"$work/latency"
done
stop
kill "$holder"
/usr/bin/python3 - "$work/latency" <<'PY'
import statistics, sys
ms = [int(line) / 1e6 for line in open(sys.argv[1])]
print(f"median {statistics.median(ms):.0f} ms, longest {max(ms):.0f} ms (target: within 500 ms)")
PY

echo "20 files of 30 s, real encode, window against none, $rounds alternating rounds"
settings "$work/tool/l3enc" "$work/wav" "$work/out"
start
window_job() {
  zopra_encode_all "$main" 0.5
}
# The same job started as Encode starts it, with no window watching it.
windowless_job() {
  "$build/bench/zopra_bench_job" plain-encode "$work/tool/l3enc" "$work/wav" "$work/out" \
    "$work/prog/" 0 >/dev/null
}
: >"$work/ratios"
# with_window: the job with the window watching it, and the program's CPU time.
with_window() {
  rm -f "$work/out/"*.mp3
  used=$(cpu)
  with=$(timed window_job)
  used=$(($(cpu) - used))
}
without_window() {
  rm -f "$work/out/"*.mp3
  without=$(timed windowless_job)
}
for round in $(seq 0 "$rounds"); do
  # Which side goes first alternates, so that neither always meets the
  # machine as the other left it.
  if [ $((round % 2)) -eq 0 ]; then
    with_window
    without_window
  else
    without_window
    with_window
  fi
  # The first round warms the caches.
  [ "$round" -gt 0 ] && echo "$with $without $used" >>"$work/ratios"
done
stop
/usr/bin/python3 - "$work/ratios" "$(nproc)" <<'PY'
import statistics, sys
rows = [tuple(map(int, line.split())) for line in open(sys.argv[1])]
print("rounds: " + " ".join(f"{a / b:.3f}" for a, b, _ in rows))
ratio = statistics.median(a / b for a, b, _ in rows)
w = statistics.median(a for a, _, _ in rows) / 1e9
n = statistics.median(b for _, b, _ in rows) / 1e9
own = statistics.median(c for _, _, c in rows) / 1e6
print(f"{sys.argv[2]} cores  with window {w:.2f} s  without {n:.2f} s  ratio {ratio:.3f} (target <= 1.02)")
print(f"the program's own CPU time per job, its start and window included: {own:.0f} ms")
PY
SESSION

sh "$support/with_xvfb.sh" sh "$work/session.sh" "$work" "$build" "$rounds" "$support"
