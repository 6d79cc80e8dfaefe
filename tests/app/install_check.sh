#!/bin/sh
# Installs the build into a fresh prefix and uses the installed program: its
# files are in place, tag mode works from the prefix, and under Xvfb the main
# window comes up with the windowing module found beside the program.
# usage: install_check.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
dir="$prefix/lib/zopra"
for file in "$dir/zopra" "$dir/libzopra-qt.so" "$dir/tools/l3enc" "$dir/tools/l3dec" \
            "$dir/zopra.ini" "$prefix/share/applications/zopra.desktop" \
            "$prefix/share/icons/hicolor/32x32/apps/zopra.png"; do
  [ -e "$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/zopra" ] || { echo "no $prefix/bin/zopra" >&2; exit 1; }
grep -q "^Exec=$dir/zopra %F\$" "$prefix/share/applications/zopra.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zopra.desktop"
fi
# The first-start settings name the installed adapters, which exist.
grep -q "^EncoderPath=$dir/tools/l3enc\$" "$dir/zopra.ini"

# Tag mode through the link in bin/: the program's folder is the install folder.
sox -n -r 44100 -c 1 "$work/in.wav" synth 1 sine 440
"$dir/tools/l3enc" "$work/in.wav" "$work/out.mp3" -br 128000
block=$(printf '%-30s%-30s%-30s%-4s%-3s%-30s' "Installed" "" "" "2026" "17" "")
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/zopra" "\"$work/out.mp3\" $block"
[ "$(tail -c 128 "$work/out.mp3" | head -c 12)" = "TAGInstalled" ]
grep -q '^LastTab=' "$dir/zopra.ini"

# The installed program finds its module and shows its window.
support="$(cd "$(dirname "$0")/../support" && pwd)"
sh "$support/with_xvfb.sh" sh -c '
  set -eu
  . "$2/main_window.sh"
  "$1" & pid=$!
  id=$(zopra_main_window "$pid")
  zopra_exit "$pid" "$id"' sh "$prefix/bin/zopra" "$support"
echo "installed and used from $prefix"
