# l3dec over mpg123's library and sox: each output format, and what -sa and -ign do
# with a stream that loses its synchronisation.
set -u
. "$(dirname "$0")/lib.sh"

rms() {
  sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}

# check_output WHAT FILE TYPE SOURCE-WAV
check_output() {
  expect "$1: type" "$(soxi -t "$2")" "$3"
  expect "$1: channels" "$(soxi -c "$2")" "$(soxi -c "$4")"
  expect "$1: sample rate" "$(soxi -r "$2")" "$(soxi -r "$4")"
  got=$(soxi -D "$2") want=$(soxi -D "$4")
  if within_percent "$got" "$want" 1; then ok; else bad "$1: lasts $got s, the source $want s"; fi
  got=$(rms "$2") want=$(rms "$4")
  if within_percent "$got" "$want" 10; then ok; else bad "$1: RMS $got, the source's $want"; fi
}

# The switch (none, an empty piece, or one of the four) and the type soxi names.
formats='none:wav empty:wav -wav:wav -snd:au -aif:aiff -aic:aifc -aic,-sa,-ign:aifc'

# rate,channels,seconds; 64 kbit/s leaves room for lame's Info tag, which
# carries the encoder delay and padding that make the length exact.
for source in 8000,1,1 22050,2,1.5 44100,2,2 48000,1,1; do
  rate=${source%%,*} seconds=${source##*,}
  channels=${source#*,} channels=${channels%,*}
  wav=src-$rate-$channels.wav
  mp3=src-$rate-$channels.mp3
  make_wav "$wav" "$rate" "$channels" "$seconds"
  lame --quiet --resample "$(awk -v r="$rate" 'BEGIN { print r / 1000 }')" -b 64 "$wav" "$mp3"
  # The WAV that the mpg123 program writes, for l3dec's to equal byte for byte.
  mpg123 -q -w "$mp3.mpg123.wav" "$mp3"
  for format in $formats; do
    switches=${format%:*} type=${format#*:}
    out=$mp3.$switches.out
    # shellcheck disable=SC2086 # split at the commas
    case $switches in
      none) set -- ;;
      empty) set -- "" ;;
      *) IFS=, && set -- $switches && unset IFS ;;
    esac
    what="$mp3 $switches"
    if "$l3dec" "$mp3" "$out" "$@" 2>log; then
      check_output "$what" "$out" "$type" "$wav"
      if [ "$type" = wav ]; then
        if cmp -s "$out" "$mp3.mpg123.wav"; then ok; else bad "$what: not the WAV file mpg123 writes"; fi
      fi
    else
      bad "$what: exit status $?: $(cat log)"
    fi
  done
done

# Zopra's tag writer appends an ID3v1 block before anyone decodes.
cp src-44100-2.mp3 tagged.mp3
printf 'TAG%-30s%-30s%-30s%-4s%-30s\001' "Error: not an error" "" "" 2024 "" >>tagged.mp3
if "$l3dec" tagged.mp3 tagged.wav -wav 2>log; then
  check_output "ID3v1-tagged MP3" tagged.wav wav src-44100-2.wav
else
  bad "ID3v1-tagged MP3: exit status $?: $(cat log)"
fi

# 5000 zero bytes in the middle of the stream: the decoder loses sync there.
size=$(stat -c %s src-44100-2.mp3)
{
  head -c $((size / 2)) src-44100-2.mp3
  head -c 5000 /dev/zero
  tail -c +$((size / 2 + 1)) src-44100-2.mp3
} >gap.mp3
full=$(soxi -D src-44100-2.wav)

"$l3dec" gap.mp3 gap-plain.wav -wav 2>log
expect "sync loss without switches: exit status" "$?" 1
expect "sync loss without switches: output" "$(ls gap-plain.wav 2>/dev/null)" ""
if grep -q 'decoding errors' log; then ok; else bad "sync loss without switches: message: $(cat log)"; fi

for switches in -sa -sa,-ign; do
  # shellcheck disable=SC2086 # split at the commas
  IFS=, && set -- $switches && unset IFS
  if "$l3dec" gap.mp3 "gap$switches.aiff" -aif "$@" 2>log; then
    check_output "sync loss with $switches" "gap$switches.aiff" aiff src-44100-2.wav
  else
    bad "sync loss with $switches: exit status $?: $(cat log)"
  fi
done

# Without -sa decoding ends at the gap; -ign keeps the part before it.
if "$l3dec" gap.mp3 gap-ign.snd -snd -ign 2>log; then
  got=$(soxi -D gap-ign.snd)
  if awk -v got="$got" -v full="$full" 'BEGIN { exit !(got > full / 4 && got < full * 3 / 4) }'; then
    ok
  else
    bad "sync loss with -ign: kept $got s of $full s, want about half"
  fi
  expect "sync loss with -ign: type" "$(soxi -t gap-ign.snd)" au
else
  bad "sync loss with -ign: exit status $?: $(cat log)"
fi

# A stream whose sample rate and channels change midway: a WAV file holds one
# format, so that is a decoding error, and -ign keeps the first part whole.
cat src-44100-2.mp3 src-8000-1.mp3 >changes.mp3
"$l3dec" changes.mp3 changes.wav 2>log
expect "format change: exit status" "$?" 1
if grep -q 'changes its sample rate or channels' log; then ok; else bad "format change: message: $(cat log)"; fi
if "$l3dec" changes.mp3 changes.wav -ign 2>log; then
  if cmp -s changes.wav src-44100-2.mp3.mpg123.wav; then ok; else bad "format change with -ign: not the first part"; fi
else
  bad "format change with -ign: exit status $?: $(cat log)"
fi

# An older OUTPUT is replaced whole, and the new file has the mode the umask gives.
echo old >again.wav
ln again.wav again-link.wav
if (umask 027 && "$l3dec" src-44100-2.mp3 again.wav -wav 2>log); then
  check_output "over an older file" again.wav wav src-44100-2.wav
  expect "over an older file: mode" "$(stat -c %a again.wav)" 640
  expect "over an older file: its other name" "$(cat again-link.wav)" old
else
  bad "over an older file: exit status $?: $(cat log)"
fi

expect "temporary folders left" "$(leftovers .)" ""
finish
