#!/bin/sh
# with_xvfb.sh [--wm] COMMAND [ARGUMENT...]
#
# Runs COMMAND with DISPLAY set to an X server of its own, its screen
# ZOPRA_XVFB_SCREEN (default 1024x768x24). The server picks a
# free display itself (-displayfd), so any number of test runs, from one
# build or from several, can start servers at the same time; xvfb-run -a
# guesses a number and two runs can pick the same one. The server lives as
# long as COMMAND and never resets, since a reset refuses the next client for
# a moment. COMMAND's exit status is this script's. With --wm a window
# manager (openbox) runs on the server too, so that focus and activation go
# as on a desktop.
set -eu
wm=
if [ "${1:-}" = "--wm" ]; then
  wm=openbox
  shift
fi
[ $# -ge 1 ] || { echo "usage: with_xvfb.sh [--wm] COMMAND [ARGUMENT...]" >&2; exit 2; }
command -v Xvfb >/dev/null 2>&1 || { echo "with_xvfb.sh: Xvfb not found (Debian package xvfb)" >&2; exit 2; }
if [ -n "$wm" ] && ! command -v "$wm" >/dev/null 2>&1; then
  echo "with_xvfb.sh: $wm not found (Debian package $wm)" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zopra-xvfb.XXXXXX")
server=
manager=
cleanup() {
  if [ -n "$manager" ]; then
    kill "$manager" 2>/dev/null || true
    wait "$manager" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -screen 0 "${ZOPRA_XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$dir/display" \
  >"$dir/server.log" 2>&1 &
server=$!
number=
for _ in $(seq 200); do
  number=$(cat "$dir/display")
  [ -n "$number" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "with_xvfb.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=:$number
export DISPLAY
unset WAYLAND_DISPLAY
if [ -n "$wm" ]; then
  "$wm" --sm-disable >"$dir/wm.log" 2>&1 &
  manager=$!
  # Up once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
status=0
"$@" || status=$?
exit "$status"
