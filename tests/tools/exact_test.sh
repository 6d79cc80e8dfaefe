# l3enc's audio frames against the lame program's, byte for byte, for WAV
# files of every sample kind and the switches that lame was once run with.
set -u
. "$(dirname "$0")/lib.sh"

# frames FILE: what mp3frames.py prints.
frames() {
  /usr/bin/python3 "$here/mp3frames.py" "$1"
}

# The sources: rate, channels, sox's sample options. Noise and tones give
# every frame something to encode; the float one is quieter than full scale,
# as lame scales such files to their peak.
while read -r wav rate channels samples; do
  # shellcheck disable=SC2086 # the options split on purpose
  sox -V1 -D -n -r "$rate" -c "$channels" $(echo "$samples" | tr , ' ') "$wav" synth 1.5 pinknoise sine 440 vol 0.4
done <<'SOURCES'
s16-stereo.wav 44100 2 -b16
s16-mono.wav 44100 1 -b16
u8.wav 22050 1 -b8
s24.wav 48000 2 -b24
float.wav 44100 2 -b32,-efloat
s16-22k.wav 22050 2 -b16
s16-96k.wav 96000 2 -b16
SOURCES
sox -V1 float.wav float-quiet.wav vol 0.5

# source, l3enc's switches, then lame's for the same ("," for blanks).
while read -r wav ours theirs; do
  what="$wav $ours"
  mp3=$(printf %s "$wav-$ours" | tr -c 'a-z0-9.-' _).mp3
  # shellcheck disable=SC2046 # the switches split on purpose
  "$l3enc" "$wav" "$mp3" $(echo "$ours" | tr , ' ') 2>log </dev/null ||
    { bad "$what: $(cat log)"; continue; }
  # shellcheck disable=SC2046
  lame --quiet --nohist $(echo "$theirs" | tr , ' ') "$wav" lame.mp3
  got=$(frames "$mp3")
  want=$(frames lame.mp3)
  # lame leaves the info frame out where a frame cannot hold it.
  expect "$what: info frame" "$(word "$got" info)" "$(word "$want" info)"
  expect "$what: audio frames" "$(word "$got" audio)" "$(word "$want" audio)"
done <<'CASES'
s16-stereo.wav -br --resample,44.1
s16-stereo.wav -br,128000 --resample,44.1,-b,128
s16-stereo.wav -br,320000,-hq,-crc --resample,44.1,-b,320,-q,2,-p
s16-stereo.wav -br,128000,-dm --resample,44.1,-b,128,-m,m
s16-mono.wav -br,64000 --resample,44.1,-b,64
u8.wav -br,32000 --resample,22.05,-b,32
s24.wav -br,192000,-hq --resample,48,-b,192,-q,2
float.wav -br,128000,-crc --resample,44.1,-b,128,-p
float-quiet.wav -br,128000 --resample,44.1,-b,128
s16-22k.wav -br,56000 --resample,22.05,-b,56
s16-96k.wav -br,256000 --resample,48,-b,256
s16-stereo.wav -br,128000,-vbr,0 --resample,44.1,-V,0
s24.wav -vbr,2,-dm,-hq --resample,48,-V,2,-m,m,-q,2
float.wav -vbr,4 --resample,44.1,-V,4
s16-22k.wav -vbr,4,-crc --resample,22.05,-V,4,-p
CASES

# -vbr takes one digit.
for quality in '' 10 x -1; do
  "$l3enc" s16-mono.wav out.mp3 -vbr "$quality" 2>log
  expect "-vbr '$quality': exit status" "$?" 2
  if grep -q "bad VBR quality" log; then ok; else bad "-vbr '$quality': $(cat log)"; fi
done
expect "-vbr refused: output" "$(ls out.mp3 2>/dev/null)" ""

finish
