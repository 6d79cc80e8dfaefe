# Sourced by the scripts that drive the real program's main window under X
# (see with_xvfb.sh). Each function fails with a message on standard error.

# zopra_main_window PID: waits up to 15 seconds for program PID's main window
# to be shown and prints its window id; kills the program if it never is.
zopra_main_window() {
  for _ in $(seq 150); do
    zopra_id=$(xdotool search --onlyvisible --name '^Drovik Zopra 1\.53$' 2>/dev/null | head -n 1) ||
      true
    [ -n "$zopra_id" ] && { echo "$zopra_id"; return 0; }
    sleep 0.1
  done
  if xdotool search --onlyvisible --name '^Problem Manager$' >/dev/null 2>&1; then
    echo "the Problem Manager is up instead of the main window" >&2
  else
    echo "the main window did not appear" >&2
  fi
  kill "$1" 2>/dev/null || true
  return 1
}

# zopra_window PATTERN SECONDS: waits up to SECONDS (whole) for a window
# whose caption matches PATTERN and prints the first one's id.
zopra_window() {
  zopra_tries=$(($2 * 10))
  while [ "$zopra_tries" -gt 0 ]; do
    zopra_found=$(xdotool search --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$zopra_found" ] && { echo "$zopra_found"; return 0; }
    sleep 0.1
    zopra_tries=$((zopra_tries - 1))
  done
  return 1
}

# zopra_exit PID WINDOW: chooses File, Exit in the window and waits up to
# 5 seconds for program PID to end.
zopra_exit() {
  xdotool windowfocus --sync "$2"
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    kill "$1"
    echo "E&xit did not end the program" >&2
    return 1
  fi
  wait "$1"
}

# zopra_encode_all WINDOW [PAUSE]: picks every file of the Encoder list and
# chooses "Encode selected" from its menu; PAUSE (default 0.1 seconds) lets a
# long list take the selection before the menu opens.
zopra_encode_all() {
  # Without a window manager every window opens at the same place.
  xdotool windowraise "$1"
  sleep 0.2
  xdotool mousemove --window "$1" 300 120 click 1
  xdotool key ctrl+a
  sleep "${2:-0.1}"
  xdotool mousemove --window "$1" 300 120 click 3
  sleep 0.3
  xdotool key e
}
