# What the adapters tell a job of their progress: records of the file the job
# names, appended to the descriptor it names, the last saying the whole, and
# nothing at all where the descriptor is not a file open for appending.
set -u
. "$(dirname "$0")/lib.sh"

make_wav song.wav 44100 2 3
lame --quiet -b 64 song.wav song.mp3

# records FILE: the progress records of FILE, one "INDEX DONE TOTAL" a line.
records() {
  awk -F '\t' '$1 == "progress" && NF == 4 { print $2, $3, $4 }' "$1"
}

# check WHAT STATUS: the records of STATUS are of file 7, go forward, and the
# last says the whole sound.
check() {
  got=$(records "$2")
  if [ -z "$got" ]; then bad "$1: no progress records"; return; fi
  verdict=$(printf '%s\n' "$got" | awk '
    $1 != 7 { print "index " $1; exit }
    $2 < last || $2 > $3 { print "goes back or past the whole: " $0; exit }
    { last = $2; final = $0 }
    END { split(final, f, " "); if (f[2] != f[3] || f[3] < 2900 || f[3] > 3100) print "ends at " final }')
  expect "$1: records" "$verdict" ""
}

: >dec.status
ZOPRA_PROGRESS='5 7' "$l3dec" song.mp3 out.wav -wav 5>>dec.status 2>dec.log
expect "l3dec with a status file: exit status" "$?" 0
check l3dec dec.status
: >enc.status
ZOPRA_PROGRESS='5 7' "$l3enc" song.wav out.mp3 -br 128000 5>>enc.status 2>enc.log
expect "l3enc with a status file: exit status" "$?" 0
check l3enc enc.status

# A descriptor that is not the job's file open for appending is left alone,
# and the run still does its work.
for case in 'overwrite:5>not-appended' 'closed:' 'standard output:' 'no index:5>>x'; do
  what=${case%%:*} redirect=${case#*:}
  : >not-appended
  : >x
  rm -f out.wav
  case $what in
    'standard output') value='1 7' ;;
    'no index') value='5' ;;
    *) value='5 7' ;;
  esac
  eval "ZOPRA_PROGRESS='$value' \"\$l3dec\" song.mp3 out.wav -wav $redirect >stdout 2>err"
  expect "$what: exit status" "$?" 0
  expect "$what: nothing told" "$(cat not-appended x stdout)" ""
  expect "$what: the result" "$([ -s out.wav ] && echo made)" made
done

finish
