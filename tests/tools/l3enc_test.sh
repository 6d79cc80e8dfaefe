# l3enc over lame: bit rate rounding per MPEG version, channel mode, CRC and
# quality, read back from every frame of the result.
set -u
. "$(dirname "$0")/lib.sh"

# RATE SWITCHES then the kbit/s expected for MPEG 1 (32-48 kHz), MPEG 2
# (16-24 kHz) and MPEG 2.5 (8-12 kHz); "-" is none, "any" lame's choice.
cases='
- - any any any
8000 -dm 32 8 8
16000 -crc 32 16 16
64000 -hq 64 64 64
128000 -hq,-crc 128 128 64
152000 - 160 160 64
192000 -dm,-crc 192 160 64
256000 -dm,-hq,-crc 256 160 64
'

# check_case WAV RATE CHANNELS CASE
check_case() {
  wav=$1 rate=$2 channels=$3
  # shellcheck disable=SC2086 # a case is words
  set -- $4
  br=$1 switches=$2
  case $rate in
    32000 | 44100 | 48000) want_kbps=$3 version=1 ;;
    16000 | 22050 | 24000) want_kbps=$4 version=2 ;;
    *) want_kbps=$5 version=2.5 ;;
  esac
  mp3=$wav-$br-$switches.mp3
  [ "$br" = - ] && br=
  [ "$switches" = - ] && switches=
  what="$wav -br '$br' $switches"
  # shellcheck disable=SC2046 # the switches split on purpose
  "$l3enc" "$wav" "$mp3" -br "$br" $(echo "$switches" | tr , ' ') 2>log
  status=$?
  if [ "$status" -ne 0 ]; then
    bad "$what: exit status $status: $(cat log)"
    return
  fi
  info=$(mp3_info "$mp3")
  expect "$what: stream reaches the end" "$(word "$info" end)" ok
  expect "$what: MPEG version" "$(word "$info" version)" "$version"
  expect "$what: sample rate" "$(word "$info" sample_rate)" "$rate"
  bitrate=$(word "$info" bitrate)
  if [ "$want_kbps" = any ]; then
    case $bitrate in
      '' | *,*) bad "$what: not one bit rate: '$bitrate'" ;;
      *) ok ;;
    esac
  else
    expect "$what: bit rate" "$bitrate" $((want_kbps * 1000))
  fi
  mode=$(word "$info" mode)
  case $switches,$channels in
    *-dm*,* | *,1) expect "$what: mode" "$mode" mono ;;
    *) case $mode in joint | stereo) ok ;; *) bad "$what: mode '$mode' is not stereo" ;; esac ;;
  esac
  case $switches in
    *-crc*) expect "$what: CRC" "$(word "$info" crc)" yes ;;
    *) expect "$what: CRC" "$(word "$info" crc)" no ;;
  esac
  # lame's Info tag, which records the quality, fits in frames of 64 kbit/s and up.
  if [ "$want_kbps" != any ] && [ "$want_kbps" -ge 64 ]; then
    case $switches in
      *-hq*) expect "$what: quality" "$(word "$info" quality)" 2 ;;
      *) expect "$what: quality" "$(word "$info" quality)" 3 ;;
    esac
  fi
}

# rate,channels,seconds
for source in 8000,1,1 11025,2,1 16000,2,1.5 22050,1,1 32000,1,1.5 44100,2,2 48000,2,1; do
  rate=${source%%,*} seconds=${source##*,}
  channels=${source#*,} channels=${channels%,*}
  wav=in-$rate-$channels.wav
  make_wav "$wav" "$rate" "$channels" "$seconds"
  IFS=$nl
  for case_line in $cases; do
    IFS=' '
    check_case "$wav" "$rate" "$channels" "$case_line" </dev/null
  done
  unset IFS
done

# Headers lame reads, though the checks before it might refuse them: a chunk
# of odd size before the format chunk, a data size that means "to the end",
# one larger than the file (a recording cut short), the lowest and highest
# sample rates taken, AIFF and AIFF-C (as sox writes it, another chunk first).
while read -r file options; do
  if [ "$options" = sox ]; then
    make_wav "$file" 22050 2 1
  else
    # shellcheck disable=SC2046 # the options split on purpose
    /usr/bin/python3 "$here/sound.py" "$file" $(echo "$options" | tr , ' ')
  fi
  if "$l3enc" "$file" "$file.mp3" -br 2>log </dev/null; then
    expect "$file: stream reaches the end" "$(word "$(mp3_info "$file.mp3")" end)" ok
  else
    bad "$file: $(cat log)"
  fi
done <<'CASES'
odd-chunk.wav junk=3
to-the-end.wav data=4294967295
cut-short.wav data=1000000
rate-4000.wav rate=4000
rate-384000.wav rate=384000,frames=38400
tone.aiff
tone.aifc sox
CASES

# Sources of more channels are mixed down to stereo, and the log says so.
sox -V1 -D -n -r 48000 -c 6 -b 16 six.wav synth 1 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800
flac -s -o six.flac six.wav
if "$l3enc" six.flac six.mp3 -br 128000 2>log </dev/null; then
  expect "six channels: said" "$(cat log)" "l3enc: 'six.flac' has 6 channels; mixed down to stereo"
  expect "six channels: mode" "$(word "$(mp3_info six.mp3)" mode)" joint
else
  bad "six channels: $(cat log)"
fi

# A finished file replaces an older one and gets the usual permissions.
make_wav tone.wav 44100 2 1
echo old >out.mp3
umask 027
"$l3enc" tone.wav out.mp3 -br 128000 2>log || bad "replacing out.mp3: $(cat log)"
umask 022
expect "replaced output" "$(word "$(mp3_info out.mp3)" bitrate)" 128000
expect "output permissions under umask 027" "$(stat -c %a out.mp3)" 640
expect "temporary folders left" "$(leftovers .)" ""

finish
