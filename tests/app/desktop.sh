#!/bin/sh
# Files from the desktop and jobs that cannot start, through the real program
# under Xvfb with a window manager: paths on the command line, a drop on each
# panel's file list from a stand-in file manager, a missing encoder and a
# missing decoder offering Setup, a destination its user cannot write, and the
# File menu's Jobs entry bringing back one of two minimised job windows.
# Which files a panel selected is checked through the job they make.
# usage: desktop.sh BUILD_DIR SCREENSHOT_DIR    (exit 77: a tool is missing)
set -eu
build=$(cd "$1" && pwd)
shots=$2
for tool in Xvfb xdotool xprop openbox import setpriv; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$build/zopra" "$build/libzopra-qt.so" "$work/"
mkdir -p "$work/wav" "$work/other" "$work/mp3" "$work/out" "$work/state"
for name in a b c; do echo RIFF >"$work/wav/$name.wav"; done
echo RIFF >"$work/other/d.wav"
for name in s t u; do echo ID3 >"$work/mp3/$name.mp3"; done
# Stand-ins that make their result at once; the slow one waits first.
printf '#!/bin/sh\ncp -- "$1" "$2"\n' >"$work/tool"
printf '#!/bin/sh\necho $$ >>"%s/slow.pids"\nsleep 60\ncp -- "$1" "$2"\n' "$work" >"$work/slow"
: >"$work/plain"
chmod 755 "$work/tool" "$work/slow"

cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1 shots=$2 support=$3 drag=$4
. "$support/main_window.sh"
fail() {
  echo "desktop: $*" >&2
  import -window root "$shots/desktop-failure.png" 2>/dev/null || true
  exit 1
}
openbox >/dev/null 2>&1 &
# Windows are activated through the window manager, once it is up.
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
export XDG_STATE_HOME="$work/state"

# settings ENCODER DECODER TAB [LOADMODE]: the program's settings for one start.
settings() {
  printf '[Locations]\nEncoderPath=%s\nDecoderPath=%s\nEncLastPath=%s\nDecLastPath=%s\nEncDestination=%s/out\nDecDestination=%s/out\n[Options]\nLastTab=%s\nLoadMode=%s\n' \
    "$1" "$2" "$work" "$work" "$work" "$work" "$3" "${4:-0}" >"$work/zopra.ini"
}
# start ARGUMENTS...: starts the program from the work folder; sets pid and id.
start() {
  (cd "$work" && exec ./zopra "$@") &
  pid=$!
  id=$(zopra_main_window "$pid")
  sleep 0.5
}
# Clicks at a place of the client area: the tabs' pages lie under the menu bar.
press_button() {
  xdotool windowactivate --sync "$id"
  xdotool mousemove --window "$id" 408 "$((269 + bar))" click 1
}
# encode_selected: "Encode selected" from the Encoder list's menu.
encode_selected() {
  xdotool windowactivate --sync "$id"
  xdotool mousemove --window "$id" 300 120 click 3
  sleep 0.3
  xdotool key e
}
# drop_on X Y PATH...: drags PATHs from the stand-in file manager onto the
# main window at X, Y of its client area.
drop_on() {
  x=$1 y=$2
  shift 2
  "$drag" "$@" >"$work/drag.out" &
  dragger=$!
  source=$(zopra_window '^Zopra drag source$' 10) || fail "no drag source window"
  xdotool windowmove --sync "$source" 700 500
  xdotool windowactivate --sync "$source"
  xdotool mousemove --window "$source" 40 40 mousedown 1
  for step in 1 2 3 4; do xdotool mousemove_relative -- -$((step * 8)) -$((step * 6)); sleep 0.1; done
  xdotool mousemove --window "$id" "$x" "$((y + bar))"
  sleep 0.3
  xdotool mousemove --window "$id" "$((x + 5))" "$((y + bar + 5))"
  sleep 0.3
  xdotool mouseup 1
  wait "$dragger" || true
  grep -qx dropped "$work/drag.out" || fail "the drop was refused: $(cat "$work/drag.out")"
  sleep 0.5
}
# results: the names in the destination, one line.
results() { (cd "$work/out" && ls | tr '\n' ' '); }
clean() { rm -f "$work/out/"*; }
# finished WHAT SUMMARY RESULTS: the job just started ends with SUMMARY and
# gives exactly RESULTS; the program is closed.
finished() {
  zopra_window "^$2\$" 20 >/dev/null || fail "$1: the job did not end with '$2'"
  zopra_exit "$pid" "$id"
  [ "$(results)" = "$3" ] || fail "$1 selected: $(results)"
  clean
}

# The height of the menu bar: the client area is 300 high, the status line
# follows it.
settings "$work/tool" "$work/tool" 0
start
height=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
zopra_exit "$pid" "$id"
bar=$((height - 300 - 22))
[ "$bar" -gt 10 ] && [ "$bar" -lt 40 ] || bar=23

# 1. The command line: two of the three WAV files, relative to the folder.
settings "$work/tool" "$work/tool" 3
start wav/a.wav "$work/wav/c.wav"
import -window root "$shots/desktop-command-line.png"
encode_selected
finished "the command line" '2 encoded' "a.mp3 c.mp3 "

# 2. A drop on the Encoder list from two folders: the first one's file.
settings "$work/tool" "$work/tool" 0
start
drop_on 300 120 "$work/wav/b.wav" "$work/other/d.wav"
import -window root "$shots/desktop-drop-encoder.png"
encode_selected
finished "the drop on the Encoder" '1 encoded' "b.mp3 "

# 3. A drop on the Decoder list: two of its MP3 files, decoded.
settings "$work/tool" "$work/tool" 1
start
drop_on 300 120 "$work/mp3/s.mp3" "$work/mp3/u.mp3"
import -window root "$shots/desktop-drop-decoder.png"
press_button
finished "the drop on the Decoder" '2 decoded' "s.wav u.wav "

# 4. Encode with an encoder that cannot run: named, and Setup is offered.
settings "$work/plain" "$work/tool" 0
start wav/a.wav
encode_selected
box=$(zopra_window '^Encoder missing$' 10) || fail "no message for an encoder that cannot run"
sleep 0.3
import -window root "$shots/desktop-encoder-missing.png"
xdotool windowactivate --sync "$box"
xdotool key Return
setup=$(zopra_window '^Encoder & Decoder Setup$' 10) || fail "Setup did not open"
xdotool windowactivate --sync "$setup"
xdotool key Return
sleep 0.3
zopra_exit "$pid" "$id"
[ -z "$(results)" ] || fail "a job ran without its encoder"

# 5. Decode with a decoder that is not there: named; Cancel leaves it.
settings "$work/tool" "$work/gone" 1
(cd "$work" && exec ./zopra mp3/t.mp3) &
pid=$!
# The start says so first.
problem=$(zopra_window '^Problem Manager$' 15) || fail "the start did not report the missing decoder"
xdotool windowactivate --sync "$problem"
xdotool key Return
id=$(zopra_main_window "$pid")
sleep 0.5
press_button
box=$(zopra_window '^Decoder missing$' 10) || fail "no message for a missing decoder"
sleep 0.3
import -window root "$shots/desktop-decoder-missing.png"
xdotool windowactivate --sync "$box"
xdotool key Escape
sleep 0.5
! zopra_window '^Encoder & Decoder Setup$' 1 >/dev/null || fail "Cancel opened Setup"
zopra_exit "$pid" "$id"

# 6. Two jobs, both minimised as LoadMode 1 says; the Jobs entry brings the
# second back.
settings "$work/slow" "$work/tool" 0 1
start wav/a.wav
encode_selected
sleep 1
encode_selected
sleep 1
[ "$(xdotool search --onlyvisible --name '^(Encoding|Waiting)' 2>/dev/null | wc -l)" -eq 0 ] ||
  fail "a job window opened normal under LoadMode 1"
xdotool windowactivate --sync "$id"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key j
sleep 0.5
import -window root "$shots/desktop-jobs-menu.png"
xdotool key 2
sleep 1
shown=$(xdotool search --onlyvisible --name '^(Encoding|Waiting)' 2>/dev/null | wc -l)
import -window root "$shots/desktop-job-restored.png"
[ "$shown" -eq 1 ] || fail "the Jobs entry brought $shown job windows back"
zopra_exit "$pid" "$id"
for slow in $(cat "$work/slow.pids"); do kill "$slow" 2>/dev/null || true; done
SESSION
sh "$here/../support/with_xvfb.sh" sh "$work/session.sh" "$work" "$shots" "$here/../support" \
  "$build/tests/zopra_drag_source"

# 7. A destination its user cannot write, as someone permissions stop.
if [ "$(id -u)" -eq 0 ]; then
  user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  chown -R nobody:nogroup "$work"
else
  user=""
fi
chmod 555 "$work/out"
cat >"$work/refused.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1 shots=$2 support=$3 user=$4
. "$support/main_window.sh"
openbox >/dev/null 2>&1 &
# Windows are activated through the window manager, once it is up.
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
printf '[Locations]\nEncoderPath=%s/tool\nDecoderPath=%s/tool\nEncDestination=%s/out\n' \
  "$work" "$work" "$work" >"$work/zopra.ini"
# The sanitizers' options go along: their leak checker needs its own.
(cd "$work" && exec $user env -i HOME="$work" XDG_STATE_HOME="$work/state-refused" PATH=/usr/bin:/bin \
  DISPLAY="$DISPLAY" ASAN_OPTIONS="${ASAN_OPTIONS-}" LSAN_OPTIONS="${LSAN_OPTIONS-}" \
  ./zopra wav/a.wav) &
pid=$!
id=$(zopra_main_window "$pid")
sleep 0.5
xdotool windowactivate --sync "$id"
xdotool mousemove --window "$id" 300 120 click 3
sleep 0.3
xdotool key e
box=$(zopra_window '^Destination$' 10) || { echo "desktop: no message for an unwritable destination" >&2; exit 1; }
sleep 0.3
import -window root "$shots/desktop-unwritable.png"
xdotool windowactivate --sync "$box"
xdotool key Return
sleep 0.3
zopra_exit "$pid" "$id"
if ls "$work/state-refused/zopra/"*.status >/dev/null 2>&1; then
  echo "desktop: a job started into an unwritable destination" >&2
  exit 1
fi
SESSION
sh "$here/../support/with_xvfb.sh" sh "$work/refused.sh" "$work" "$shots" "$here/../support" "$user"
chmod 755 "$work/out"
echo "screenshots in $shots"
