#!/bin/sh
# The real program on an accessibility bus under Xvfb: every list, folder
# list, drive list and drop-down of the main window carries the name a
# screen reader says for it, taken from its label, frame or tab.
# usage: accessible_names.sh BUILD_DIR
set -eu
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
support="$here/../support"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "accessible_names.sh: needs python3-pyatspi and at-spi2-core" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/zopra" "$build/libzopra-qt.so" "$work/"
mkdir -p "$work/wav"
: >"$work/wav/song.wav"
: >"$work/l3enc"
: >"$work/l3dec"
printf '[Locations]\nEncoderPath=%s/l3enc\nEncLastPath=%s/wav\nDecoderPath=%s/l3dec\n' \
  "$work" "$work" "$work" >"$work/zopra.ini"
cat >"$work/expected" <<'NAMES'
combo box	Encoder drive
list	Encoder folders
list	Encoder files
combo box	Encode rate
combo box	Decoder drive
list	Decoder folders
list	Decoder files
combo box	Output format
list	Tips
NAMES

cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
work=$1
. "$2/main_window.sh"
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$work/zopra" &
pid=$!
id=$(zopra_main_window "$pid")
status=0
/usr/bin/python3 "$3/accessible_names.py" zopra 15 >"$work/found" || status=$?
zopra_exit "$pid" "$id"
[ "$status" -eq 0 ] || exit "$status"
# A list without a name, such as the hidden pending-tag list, is left out.
grep -v '	$' "$work/found" >"$work/named" || true
if ! diff -u "$work/expected" "$work/named"; then
  echo "the names a screen reader finds differ from those expected" >&2
  exit 1
fi
SESSION
# The session bus starts the accessibility bus on demand.
sh "$support/with_xvfb.sh" dbus-run-session -- sh "$work/session.sh" "$work" "$support" "$here"
