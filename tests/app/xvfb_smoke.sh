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
. "$3/main_window.sh"
for tab in 0 1 2 3; do
  printf '[Locations]\nEncoderPath=%s/l3enc\nEncLastPath=%s/wav\nDecoderPath=%s/l3dec\n[Options]\nLastTab=%s\n' \
    "$work" "$work" "$work" "$tab" >"$work/zopra.ini"
  "$work/zopra" &
  pid=$!
  id=$(zopra_main_window "$pid") || { echo "(tab $tab)" >&2; exit 1; }
  sleep 0.5
  import -window root "$shots/tab$tab.png"
  zopra_exit "$pid" "$id" || { echo "(tab $tab)" >&2; exit 1; }
  grep -q "^LastTab=$tab\$" "$work/zopra.ini" || { echo "settings not written" >&2; exit 1; }
  [ "$(grep -c '=' "$work/zopra.ini")" -eq 15 ] || { echo "not all entries written" >&2; exit 1; }
done
SESSION
support="$(cd "$(dirname "$0")/../support" && pwd)"
sh "$support/with_xvfb.sh" sh "$work/session.sh" "$work" "$shots" "$support"
echo "screenshots in $shots"
