# An adapter killed outright (SIGKILL, so no trap runs): the program it
# started ends with it, and the next run beside it removes the work folder it
# left, but never the folder of a run that is still going. l3dec leaves no
# folder at all where its files can be made without a name. l3enc encodes,
# and l3dec decodes, in its own process.
set -u
. "$(dirname "$0")/lib.sh"

make_wav long.wav 44100 2 120
make_wav short.wav 44100 2 1
lame --quiet long.wav long.mp3
lame --quiet short.wav short.mp3
# A FLAC or Ogg source is decoded in a second thread, inside libFLAC or
# FFmpeg when the signal comes.
sox -V1 long.wav long.flac
sox -V1 long.wav long.ogg
# sox gets through these files in a blink, too fast for a busy machine to
# catch it running; a stand-in that waits a second first, under the same
# name, gives the test a process to find. l3dec decodes 20 minutes of sound
# for a second or so, l3enc encodes two minutes for about as long.
for _ in 1 2 3 4 5 6 7 8 9 10; do cat long.mp3; done >longer.mp3
mkdir slow
printf '#!/bin/sh\nsleep 1\nexec %s "$@"\n' "$(command -v sox)" >slow/sox
chmod +x slow/sox
PATH=$work/slow:$PATH

# child_of PID NAME: waits until PID has a child called NAME, and prints its id.
child_of() {
  for _ in $(seq 500); do
    child=$(pgrep -P "$1" -x "$2" | head -n 1)
    if [ -n "$child" ]; then
      echo "$child"
      return
    fi
    sleep 0.01
  done
}

# gone PID: whether PID has ended within five seconds.
gone() {
  for _ in $(seq 500); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  return 1
}

# working PID: waits until adapter PID writes its result, and prints PID.
working() {
  for _ in $(seq 500); do
    for fd in /proc/"$1"/fd/*; do
      case $(readlink "$fd" 2>/dev/null) in
        */encoded.mp3 | */decoded.wav | */\#*' (deleted)')
          echo "$1"
          return
          ;;
      esac
    done
    sleep 0.01
  done
}

# start LABEL PROGRAM COMMAND...: runs COMMAND in the background ($run) and
# finds PROGRAM among its children ($child); PROGRAM "-" is the run itself,
# once it writes its result. Fails when it never starts.
start() {
  label=$1 program=$2
  shift 2
  "$@" 2>/dev/null &
  run=$!
  if [ "$program" = - ]; then
    child=$(working "$run")
  else
    child=$(child_of "$run" "$program")
  fi
  [ -n "$child" ] && return 0
  bad "$label: $program never started"
  kill -KILL "$run"
  return 1
}

# l3dec's folders: one per run where files must have names, else none.
if [ -n "${ZOPRA_TEST_NAMED_FILES-}" ]; then named=1; else named=0; fi

# tool, program it starts, long source, short source, output extension,
# folders a run keeps, switches
while read -r tool program long short ext folders switches; do
  eval "adapter=\$$tool"
  eval "folders=$folders"
  out=out-$tool-$program
  mkdir "$out"

  # shellcheck disable=SC2086 # the switches split on purpose
  start "$tool" "$program" "$adapter" "$long" "$out/killed.$ext" $switches || continue
  # Stopped, so that it cannot end by finishing its work in the meantime.
  kill -STOP "$child"
  kill -KILL "$run"
  wait "$run" 2>/dev/null
  if gone "$child"; then ok; else bad "$tool: $program outlived the killed adapter"; kill -KILL "$child"; fi
  expect "$tool: killed run's folder" "$(leftovers "$out" | wc -w)" "$folders"
  expect "$tool: killed run's output" "$(ls "$out")" ""

  # A live run's folder stays while a short run beside it sweeps the dead one's.
  # shellcheck disable=SC2086
  start "$tool live" "$program" "$adapter" "$long" "$out/live.$ext" $switches || continue
  live=$run
  # Held, so that it is still going when the short run ends.
  kill -STOP "$child"
  # shellcheck disable=SC2086
  "$adapter" "$short" "$out/next.$ext" $switches 2>/dev/null
  expect "$tool: next run" "$?" 0
  expect "$tool: folders while the live run goes" "$(leftovers "$out" | wc -w)" "$folders"
  kill -CONT "$child"
  wait "$live"
  expect "$tool: live run" "$?" 0
  expect "$tool: outputs" "$(ls "$out" | tr '\n' ' ')" "live.$ext next.$ext "
  expect "$tool: folders at the end" "$(leftovers "$out")" ""
done <<'CASES'
l3enc - long.wav short.wav mp3 1 -br 128000
l3dec - longer.mp3 short.mp3 wav $named -wav
l3dec sox long.mp3 short.mp3 aiff $named -aif
CASES

# An adapter ended by a signal it can handle, while it encodes or decodes or
# while sox runs: it ends at once rather than when it has done the rest, sox
# ends with it, and nothing of the run is left.
while read -r tool signal status program source ext switches; do
  eval "adapter=\$$tool"
  what="$tool $signal"
  out=out-$tool-$signal-$program
  mkdir "$out"
  # shellcheck disable=SC2086 # the switches split on purpose
  start "$what" "$program" "$adapter" "$source" "$out/ended.$ext" $switches || continue
  kill -STOP "$child"
  kill "-$signal" "$run"
  # A stopped run takes its signal once it goes on.
  kill -CONT "$child" 2>/dev/null
  wait "$run"
  expect "$what: exit status" "$?" "$status"
  if gone "$child"; then ok; else bad "$what: $program outlived it"; kill -KILL "$child"; fi
  expect "$what: left" "$(ls -A "$out")" ""
done <<'CASES'
l3enc TERM 143 - long.wav mp3 -br 128000
l3enc TERM 143 - long.flac mp3 -br 128000
l3enc TERM 143 - long.ogg mp3 -br 128000
l3dec TERM 143 - longer.mp3 aiff -aif
l3dec HUP 129 sox long.mp3 aiff -aif
CASES

finish
