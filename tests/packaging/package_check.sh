#!/bin/sh
# Builds the Debian package from the build folder, checks what it holds and
# what it depends on, unpacks it into a throwaway root and uses it from there
# as an unprivileged user of a system-wide install: tag mode tags an MP3, the
# window comes up under Xvfb without the Problem Manager, the settings land
# in the user's configuration folder and survive a second start, and nothing
# is written below the install root.
# usage: package_check.sh BUILD_DIR    (exit 77: skipped, a tool is missing)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in cpack dpkg-deb Xvfb xdotool setpriv sox file; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() {
  echo "package check: $*" >&2
  exit 1
}
umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# The package.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/pkg/zopra_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/pkg")"

dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $1, $2, $6, $7, $8 }' "$work/contents" | sort >"$work/files"
icons=./usr/share/icons/hicolor
sort >"$work/expected" <<EOF
lrwxrwxrwx root/root ./usr/bin/zopra -> ../lib/zopra/zopra
-rwxr-xr-x root/root ./usr/lib/zopra/zopra  
-rw-r--r-- root/root ./usr/lib/zopra/libzopra-qt.so  
-rwxr-xr-x root/root ./usr/lib/zopra/tools/l3enc  
-rwxr-xr-x root/root ./usr/lib/zopra/tools/l3dec  
-rw-r--r-- root/root ./usr/lib/zopra/tools/l3enc-sources.so  
-rw-r--r-- root/root ./usr/lib/zopra/zopra.ini  
-rw-r--r-- root/root ./usr/share/applications/zopra.desktop  
-rw-r--r-- root/root ./usr/share/metainfo/org.example.zopra.metainfo.xml  
-rw-r--r-- root/root ./usr/share/man/man1/zopra.1.gz  
-rw-r--r-- root/root ./usr/share/doc/zopra/copyright  
-rw-r--r-- root/root ./usr/share/doc/zopra/changelog.gz  
-rw-r--r-- root/root $icons/scalable/apps/zopra.svg  
$(for size in 16 22 24 32 48 64 128 256; do
  echo "-rw-r--r-- root/root $icons/${size}x$size/apps/zopra.png  "
done)
EOF
diff "$work/expected" "$work/files" >&2 || fail "unexpected files (- expected, + packed)"
if awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$work/contents" | grep .; then
  fail "folders must be root's, mode 0755"
fi

# Depends: the libraries the binaries link, the program l3dec runs and
# the platform plugin Qt loads; apt can resolve them all.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libmpg123-0 libmp3lame0 libflac12 libavformat59 libavcodec59 libswresample4 libqt6core6 \
  libqt6gui6 libqt6widgets6 libxcb1 qt6-qpa-plugins sox; do
  echo ", $depends," | grep -q ", $package[ ,]" || fail "Depends lacks $package: $depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
prog="$root/usr/lib/zopra"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/$icons/${size}x$size/apps/zopra.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x$size icon is not a $size-pixel PNG"
done
entry="$root/usr/share/applications/zopra.desktop"
grep -qx 'Exec=/usr/lib/zopra/zopra %F' "$entry" ||
  fail "the desktop entry does not start /usr/lib/zopra/zopra with the files"
if command -v desktop-file-validate >/dev/null 2>&1; then
  # Warnings and hints too: it says nothing of an entry that is all right.
  desktop-file-validate "$entry" >"$work/validate" 2>&1 || true
  [ ! -s "$work/validate" ] || { cat "$work/validate" >&2; fail "desktop-file-validate found the above"; }
fi
# A file manager offers Zopra for a file whose type the entry lists: every
# audio type the system's database gives each name the two panels list.
mimetypes=";$(sed -n 's/^MimeType=//p' "$entry")"
patterns="$(sed -n '/kSourcePattern =/,/;$/p' "$here/../../platform/Files.h") *.mp3"
extensions=$(echo "$patterns" | grep -o '\*\.[a-z0-9]*' | cut -c3-)
[ "$(echo "$extensions" | wc -l)" -ge 11 ] || fail "the panels' patterns were not found: $extensions"
if [ -f /usr/share/mime/globs2 ]; then
  for extension in $extensions; do
    types=$(awk -F: -v glob="*.$extension" '$3 == glob && $2 ~ /^audio\// { print $2 }' /usr/share/mime/globs2)
    [ -n "$types" ] || fail "no audio type is known for *.$extension"
    for type in $types; do
      case "$mimetypes" in *";$type;"*) ;; *) fail "the desktop entry does not list $type (*.$extension)" ;; esac
    done
  done
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.example.zopra.metainfo.xml" \
    >"$work/appstream" 2>&1 || { cat "$work/appstream" >&2; fail "the metainfo does not validate"; }
fi
if command -v lintian >/dev/null 2>&1; then
  # Kept: CPack adds an ldconfig call for any shared object in a folder
  # under /usr/lib; the windowing module is loaded by its path, so the call
  # does nothing, and maintainer scripts of our own would be empty.
  lintian "$deb" 2>/dev/null | grep -v '^W: zopra: maintscript-calls-ldconfig \[post\(inst\|rm\)\]$' \
    >"$work/lintian" || true
  [ ! -s "$work/lintian" ] || { cat "$work/lintian" >&2; fail "lintian found the above"; }
fi
if command -v apt-get >/dev/null 2>&1; then
  setpriv --reuid=nobody --regid=nogroup --clear-groups apt-get -s -q install "$deb" \
    >"$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt cannot install the package"; }
fi

# The shipped settings name the adapters where the package puts them. In the
# throwaway root they lie below it, so the shipped file is pointed there: the
# one change from the package, made before anything runs.
printf '[Locations]\nEncoderPath=/usr/lib/zopra/tools/l3enc\nDecoderPath=/usr/lib/zopra/tools/l3dec\n' |
  cmp -s - "$prog/zopra.ini" || fail "the shipped settings do not name /usr/lib/zopra/tools"
sed -i "s|=/usr/lib/zopra/|=$prog/|" "$prog/zopra.ini"
find "$root" -printf '%P %y %m %s %T@ %l\n' | sort >"$work/root.before"

# A user of their own, with everything of theirs in a temporary home.
home="$work/home"
mkdir -p "$home/music" "$home/out" "$home/runtime"
chmod 700 "$home/runtime"
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home"
  user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
else
  user=""
  chmod -R a-w "$root"
fi
cat >"$work/as-user" <<EOF
#!/bin/sh
cd "$home"
exec $user env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \\
  XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \\
  PATH=/usr/bin:/bin LANG=C.UTF-8 \${DISPLAY:+DISPLAY="\$DISPLAY"} \\
  ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} "\$@"
EOF
chmod 755 "$work/as-user"
as_user="$work/as-user"
settings="$home/config/zopra/zopra.ini"

# Tag mode on the first start: no display, the adapters of the package.
"$as_user" sox -n -r 44100 -c 1 "$home/music/in.wav" synth 1 sine 440
"$as_user" "$prog/tools/l3enc" "$home/music/in.wav" "$home/music/song.mp3" -br 128000 2>/dev/null
block=$(printf '%-30s%-30s%-30s%-4s%-3s%-30s' "Packaged" "Someone" "" "2026" "17" "")
"$as_user" "$root/usr/bin/zopra" "\"$home/music/song.mp3\" $block"
[ "$(tail -c 128 "$home/music/song.mp3" | head -c 11)" = "TAGPackaged" ] || fail "tag mode wrote no tag"
[ -f "$settings" ] || fail "no settings in the user's configuration folder"
grep -qx "EncoderPath=$prog/tools/l3enc" "$settings" || fail "the first start did not copy the shipped settings"
[ "$(grep -c '=' "$settings")" -eq 15 ] || fail "tag mode did not write all entries"
modes=$(stat -c '%a' "$home/config" "$home/config/zopra" "$settings" | tr '\n' ' ')
[ "$modes" = "700 755 644 " ] || fail "configuration folder, its zopra folder and file have modes $modes"

# The window, twice: the first run moves to the Decoder tab and closes through
# its menu; the second, reading the shipped settings, would write tab 0 back.
cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
support=$1 as_user=$2 program=$3 settings=$4 shot=$5
. "$support/main_window.sh"
"$as_user" "$program" & pid=$!
id=$(zopra_main_window "$pid")
# The four tabs share the window's width below the menu bar.
sleep 0.5
xdotool mousemove --window "$id" 171 31 click 1
sleep 0.3
! command -v import >/dev/null 2>&1 || import -window root "$shot"
zopra_exit "$pid" "$id"
grep -qx 'LastTab=1' "$settings" || { echo "the tab was not saved: $(grep LastTab "$settings")" >&2; exit 1; }
"$as_user" "$program" & pid=$!
id=$(zopra_main_window "$pid")
zopra_exit "$pid" "$id"
grep -qx 'LastTab=1' "$settings" || { echo "the second start did not read the user's settings" >&2; exit 1; }

# One real encode job through the window: every file of the music folder,
# "Encode selected" from the list's menu, into a folder of the user's.
home=$6
sed -i -e "s|^EncLastPath=.*|EncLastPath=$home/music|" -e "s|^EncDestination=.*|EncDestination=$home/out|" \
  -e 's|^LastTab=.*|LastTab=0|' "$settings"
"$as_user" "$program" & pid=$!
id=$(zopra_main_window "$pid")
sleep 0.3
zopra_encode_all "$id"
zopra_window '^1 encoded$' 30 >/dev/null ||
  { echo "the job window never said \"1 encoded\"" >&2; exit 1; }
zopra_exit "$pid" "$id"
[ -s "$home/out/in.mp3" ] || { echo "the job made no $home/out/in.mp3" >&2; exit 1; }
SESSION
mkdir -p "$build/screenshots"
sh "$here/../support/with_xvfb.sh" sh "$work/session.sh" "$here/../support" "$as_user" \
  "$root/usr/bin/zopra" "$settings" "$build/screenshots/package.png" "$home" || fail "the window run failed"
[ "$(stat -c %a "$home/state/zopra")" = 700 ] || fail "the job files are not in a private state folder"
ls "$home/state/zopra/"*.status >/dev/null 2>&1 || fail "the job left no status file in the state folder"
grep -qx "EncoderPath=$prog/tools/l3enc" "$settings" || fail "the window lost the tool paths"

find "$root" -printf '%P %y %m %s %T@ %l\n' | sort >"$work/root.after"
diff "$work/root.before" "$work/root.after" >&2 || fail "something was written below the install root"
echo "package $deb checked, installed below $root and used there"
