#!/bin/sh
# The real program under Xvfb: for each tab it starts on that tab (from its
# settings), shows the main window, is screenshot, and is closed through its
# File menu, which must write the settings.
# usage: xvfb_smoke.sh BUILD_DIR SCREENSHOT_DIR
set -eu
build=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/zopra" "$build/libzopra-qt.so" "$work/"
mkdir -p "$work/wav"
: >"$work/wav/First Song.wav"
: >"$work/wav/second.WAV"
: >"$work/l3enc"
: >"$work/l3dec"

cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1
shots=$2
for tab in 0 1 2 3; do
  printf '[Locations]\nEncoderPath=%s/l3enc\nEncLastPath=%s/wav\nDecoderPath=%s/l3dec\n[Options]\nLastTab=%s\n' \
    "$work" "$work" "$work" "$tab" >"$work/zopra.ini"
  "$work/zopra" &
  pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^Drovik Zopra 1\.53$' 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "the main window did not appear (tab $tab)" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.5
  import -window root "$shots/tab$tab.png"
  xdotool windowfocus --sync "$id"
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "E&xit did not end the program (tab $tab)" >&2
    kill "$pid"
    exit 1
  fi
  wait "$pid"
  grep -q "^LastTab=$tab\$" "$work/zopra.ini" || { echo "settings not written" >&2; exit 1; }
  [ "$(grep -c '=' "$work/zopra.ini")" -eq 15 ] || { echo "not all entries written" >&2; exit 1; }
done
SESSION
sh "$(dirname "$0")/../support/with_xvfb.sh" sh "$work/session.sh" "$work" "$shots"
echo "screenshots in $shots"
