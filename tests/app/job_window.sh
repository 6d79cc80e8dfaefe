#!/bin/sh
# The job window of the real program under Xvfb: the Qt module, the real job
# scripts over the real adapters, and a stand-in notification service on a
# private session bus. Files are picked and encoded as a user does it, with
# the mouse and the keys; what the window says is read from its caption,
# which carries the progress, and from the notifications.
# usage: job_window.sh BUILD_DIR SCREENSHOT_DIR
set -eu
build=$(cd "$1" && pwd)
shots=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/prog" "$work/short" "$work/long" "$work/mp3a" "$work/mp3b" "$work/mp3c"
cp "$build/zopra" "$build/libzopra-qt.so" "$work/prog/"
# Ten sound files, one that is not a sound file and one that is empty.
for i in 1 2 3 4 5 6 7 8 9 10; do
  sox -n -r 44100 -c 2 "$work/short/song $i.wav" synth "$i" sine 440 gain -6
done
head -c 5000 /dev/urandom >"$work/short/corrupt.wav"
: >"$work/short/empty.wav"
# Twelve for the encoder that takes its time, so that a job of them, one at
# a time, can be stopped or left midway.
sox -n -r 44100 -c 2 "$work/long/take 1.wav" synth 20 sine 330 gain -6
for i in 2 3 4 5 6 7 8 9 10 11 12; do cp "$work/long/take 1.wav" "$work/long/take $i.wav"; done
mkdir -p "$work/slow"
printf '#!/bin/sh\nsleep 1\nexec %s/tools/l3enc "$@"\n' "$build" >"$work/slow/l3enc"
chmod +x "$work/slow/l3enc"

cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1
shots=$2
build=$3
. "$4/main_window.sh"
export XDG_STATE_HOME="$work/state"
notes="$work/notes"
: >"$notes"
"$build/tests/zopra_notify_standin" "$notes" >"$work/standin.out" 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q ready "$work/standin.out" && break; sleep 0.05; done
grep -q ready "$work/standin.out" || { echo "the notification stand-in did not start" >&2; exit 1; }

fail() {
  echo "FAIL: $*" >&2
  import -window root "$shots/job-failure.png" 2>/dev/null || true
  exit 1
}

# settings FOLDER DESTINATION LOADMODE JOBS ENCODER
settings() {
  cat >"$work/prog/zopra.ini" <<INI
[Locations]
EncoderPath=$5
EncLastPath=$work/$1
EncDestination=$work/$2
DecoderPath=$build/tools/l3dec
[Options]
DeleteWatch=0
LoadMode=$3
Jobs=$4
INI
}

# caption ID SECONDS PATTERN: waits until window ID's caption matches.
caption() {
  tries=$(($2 * 10))
  while [ "$tries" -gt 0 ]; do
    if xdotool getwindowname "$1" 2>/dev/null | grep -Eq "$3"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "caption now: $(xdotool getwindowname "$1" 2>/dev/null || echo gone)" >&2
  return 1
}

iconic() { xprop -id "$1" WM_HINTS | grep -q 'Iconic'; }

start() {
  "$work/prog/zopra" &
  program=$!
  main=$(zopra_main_window "$program") || fail "no main window"
  sleep 0.3
}

quit() {
  xdotool windowraise "$main"
  zopra_exit "$program" "$main" || fail "File, Exit did not end the program"
}

leftovers() { find "$work/$1" -name '.zopra-*' | grep -q .; }
mp3s() { find "$work/$1" -name '*.mp3' | wc -l; }
sources() { (cd "$work/$1" && cksum -- * | sort); }

echo "1. twelve files, one corrupt and one empty, in a normal window"
settings short mp3a 0 2 "$build/tools/l3enc"
start
zopra_encode_all "$main"
job=$(zopra_window 'encode 12 files|Encoding [0-9]+ of 12|encoded' 10) || fail "no job window"
iconic "$job" && fail "LoadMode 0 opened the job window minimised"
caption "$job" 60 '^10 encoded, 2 failed$' || fail "the summary is wrong"
sleep 0.3
import -window root "$shots/job-twelve-files.png"
[ "$(mp3s mp3a)" -eq 10 ] || fail "not ten results"
leftovers mp3a && fail "temporary files left"
grep -q "	Encoding finished	10 encoded, 2 failed$" "$notes" || fail "no notification: $(cat "$notes")"
# The tools' output, on demand.
xdotool windowraise "$job"
xdotool mousemove --window "$job" 386 99 click 1
sleep 0.6
import -window root "$shots/job-output.png"
# Escape does nothing; Enter presses Close, the default button.
xdotool windowfocus --sync "$job"
xdotool key Escape
sleep 0.3
xdotool search --onlyvisible --name '^10 encoded, 2 failed$' | grep -qx "$job" || fail "Escape closed the job window"
xdotool key Return
sleep 0.3
xdotool search --onlyvisible --name '^10 encoded, 2 failed$' | grep -qx "$job" && fail "Enter did not close the job window"
quit
[ -e "$work/short/corrupt.wav" ] && [ -e "$work/short/empty.wav" ] || fail "a failed source is gone"

echo "2. minimised by LoadMode 1; File, Exit midway; the next start brings the window back"
settings long mp3b 1 1 "$work/slow/l3enc"
start
zopra_encode_all "$main"
job=$(zopra_window 'encode 12 files|Encoding [0-9]+ of 12' 10) || fail "no job window"
iconic "$job" || fail "LoadMode 1 opened the job window normal"
caption "$job" 60 '^Encoding ([2-9]|1[01]) of 12$' || fail "the job did not get going"
quit
status=$(ls "$work/state/zopra/"enc-*.status | tail -n 1)
flock -n "$status" true && fail "the job ended with the main window: $(cat "$status")"
start
job=$(zopra_window 'Encoding [0-9]+ of 12' 10) || fail "no job window after the new start"
import -window root "$shots/job-back-after-restart.png"
caption "$job" 60 '^12 encoded$' || fail "the job did not finish in its window"
[ "$(mp3s mp3b)" -eq 12 ] || fail "not twelve results"
leftovers mp3b && fail "temporary files left"
grep -q "	Encoding finished	12 encoded$" "$notes" || fail "no notification: $(cat "$notes")"
quit

echo "3. two jobs in a row, the first one's window closed, and Stop in the middle of the second"
settings long mp3c 0 1 "$work/slow/l3enc"
before=$(sources long)
start
zopra_encode_all "$main"
first=$(zopra_window 'encode 12 files|Encoding [0-9]+ of 12' 10) || fail "no window for the first job"
caption "$first" 20 '^Encoding [0-9]+ of 12$' || fail "the first job did not start"
sleep 0.3
zopra_encode_all "$main"
second=$(zopra_window '^Waiting to encode 12 files$' 10) || fail "the second job is not shown waiting"
[ "$second" != "$first" ] || fail "the second job has no window of its own"
import -window root "$shots/job-second-waiting.png"
# Closed while its job runs, the first window still brings the job's end.
xdotool windowraise "$first"
sleep 0.2
xdotool mousemove --window "$first" 474 309 click 1
sleep 0.5
xdotool search --onlyvisible --name '^Encoding [0-9]+ of 12$' | grep -qx "$first" &&
  fail "Close left the first window open"
for _ in $(seq 600); do
  [ "$(grep -c 'Encoding finished	12 encoded$' "$notes")" -eq 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'Encoding finished	12 encoded$' "$notes")" -eq 2 ] ||
  fail "the closed window's job ended without a notification: $(cat "$notes")"
caption "$second" 30 '^Encoding ([3-9]|1[01]) of 12$' || fail "the second job did not go on"
# Stop, at its place in the window.
xdotool windowraise "$second"
sleep 0.2
xdotool mousemove --window "$second" 393 309 click 1
caption "$second" 20 '^[0-9]+ encoded, [0-9]+ stopped$' || fail "Stop did not end the job"
sleep 0.3
import -window root "$shots/job-stopped.png"
status=$(ls "$work/state/zopra/"enc-*.status | tail -n 1)
for _ in $(seq 50); do flock -n "$status" true && break; sleep 0.1; done
flock -n "$status" true || fail "a process of the stopped job still runs"
leftovers mp3c && fail "the stopped job left temporary files"
# The first job's results stand where the second was cut off.
[ "$(mp3s mp3c)" -eq 12 ] || fail "results lost: $(mp3s mp3c) of 12"
[ "$(sources long)" = "$before" ] || fail "a source changed"
quit

# Each job that ended on its own was news; the one stopped here was not.
[ "$(grep -c 'Encoding finished' "$notes")" -eq 3 ] || fail "notifications: $(cat "$notes")"

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  echo "4. a shared destination that another account has locked, and a folder of the user's it renamed"
  chmod 755 "$work"
  mkdir -p "$work/pair" "$work/shared/MyAlbum"
  cp "$work/short/song 1.wav" "$work/short/song 2.wav" "$work/pair/"
  echo recording >"$work/shared/MyAlbum/take.wav"
  chmod 0777 "$work/shared"
  as_other() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
  as_other mv "$work/shared/MyAlbum" "$work/shared/.zopra-backup"
  as_other flock -x "$work/shared" sleep 60 &
  holder=$!
  sleep 0.3
  settings pair shared 0 2 "$build/tools/l3enc"
  start
  zopra_encode_all "$main"
  job=$(zopra_window 'encode 2 files|Encoding [0-9]+ of 2|encoded' 10) || fail "no job window"
  caption "$job" 20 '^2 encoded$' || fail "the job waited for the other account's lock"
  # The window still answers and draws.
  xdotool windowraise "$main"
  sleep 0.3
  import -window root "$shots/job-shared-destination.png"
  quit
  kill "$holder" 2>/dev/null || true
  [ "$(cat "$work/shared/.zopra-backup/take.wav")" = recording ] || fail "the renamed folder lost its files"
  [ "$(mp3s shared)" -eq 2 ] || fail "not two results"
fi
kill "$standin" 2>/dev/null || true
SESSION

dbus-run-session --config-file="$support/session-bus.conf" -- \
  sh "$support/with_xvfb.sh" sh "$work/session.sh" "$work" "$shots" "$build" "$support"
echo "screenshots in $shots"
