# Wrong arguments, bad input and failing programs: the right exit status, a
# message that says why, and no output or temporary file left behind.
set -u
. "$(dirname "$0")/lib.sh"

make_wav good.wav 44100 2 1
lame --quiet good.wav good.mp3
echo 'plain text, no sound' >text.wav
cp text.wav text.mp3
: >empty.wav
: >empty.mp3
mkdir folder.wav
echo old >old.mp3
echo old >old.wav
before=$(cksum good.wav good.mp3)

# expect_failure STATUS MESSAGE-PART OUTPUT TOOL ARGS...: OUTPUT is the
# file the call names, which must not appear (or stays "old" when it was).
expect_failure() {
  status=$1 part=$2 output=$3
  shift 3
  what="$*"
  "$@" 2>log
  expect "$what: exit status" "$?" "$status"
  if grep -q -e "$part" log; then ok; else bad "$what: no '$part' in: $(cat log)"; fi
  if [ -z "$output" ]; then
    ok
  elif [ "$output" = old.mp3 ] || [ "$output" = old.wav ]; then
    expect "$what: older output" "$(cat "$output")" old
  else
    expect "$what: output" "$(ls -d "$output" 2>/dev/null)" ""
    rm -f "$output"
  fi
  expect "$what: temporary folders left" "$(leftovers .)" ""
}

expect_failure 2 '^usage: l3enc' '' "$l3enc"
expect_failure 2 '^usage: l3enc' '' "$l3enc" good.wav
expect_failure 2 "bad rate '12k'" out.mp3 "$l3enc" good.wav out.mp3 -br 12k
expect_failure 2 "unknown switch '-xx'" out.mp3 "$l3enc" good.wav out.mp3 -br 128000 -xx
expect_failure 2 "unknown switch '-wav'" out.mp3 "$l3enc" good.wav out.mp3 -br -wav
expect_failure 2 '^usage: l3dec' '' "$l3dec" good.mp3
expect_failure 2 "both give the format" out.wav "$l3dec" good.mp3 out.wav -wav -snd
expect_failure 2 "unknown switch '-br'" out.wav "$l3dec" good.mp3 out.wav -br 128000

expect_failure 1 "'missing.wav' does not exist" out.mp3 "$l3enc" missing.wav out.mp3 -br 128000
expect_failure 1 'no source file given' out.mp3 "$l3enc" '' out.mp3 -br 128000
expect_failure 1 'is a folder' out.mp3 "$l3enc" folder.wav out.mp3 -br 128000
expect_failure 1 "cannot read 'text.wav' as a sound file" out.mp3 "$l3enc" text.wav out.mp3 -br
expect_failure 1 "'empty.wav' is empty" out.mp3 "$l3enc" empty.wav out.mp3 -br
expect_failure 1 "'good.mp3' is a" out.mp3 "$l3enc" good.mp3 out.mp3 -br
expect_failure 1 'does not exist' missing/out.mp3 "$l3enc" good.wav missing/out.mp3 -br
expect_failure 1 'is a folder' '' "$l3enc" good.wav folder.wav -br
expect_failure 1 'the same file' '' "$l3enc" good.wav ./good.wav -br
expect_failure 1 "cannot read 'text.wav'" old.mp3 "$l3enc" text.wav old.mp3 -br 128000

expect_failure 1 "'missing.mp3' does not exist" out.wav "$l3dec" missing.mp3 out.wav
expect_failure 1 'no MPEG audio' out.wav "$l3dec" text.mp3 out.wav -sa -ign
expect_failure 1 "'good.wav' is a WAV file" out.wav "$l3dec" good.wav out.wav -sa -ign
expect_failure 1 'no MPEG audio' out.aiff "$l3dec" empty.mp3 out.aiff -aif
expect_failure 1 'the same file' '' "$l3dec" good.mp3 good.mp3
expect_failure 1 'no MPEG audio' old.wav "$l3dec" text.mp3 old.wav -ign
expect "sources after all that" "$(cksum good.wav good.mp3)" "$before"

# Sources that hold no sound, or a header no recording has: lame alone makes
# an MP3 of silence of them (of 12 hours at 1 Hz) and reports success, and a
# job would then delete the source. File, how sound.py writes it, reason.
while read -r file options reason; do
  # shellcheck disable=SC2046 # the options split on purpose
  /usr/bin/python3 "$here/sound.py" "$file" $(echo "$options" | tr , ' ')
  sum=$(cksum "$file")
  expect_failure 1 "'$file' $reason" out.mp3 "$l3enc" "$file" out.mp3 -br 128000 </dev/null
  expect "$file: source" "$(cksum "$file")" "$sum"
done <<'CASES'
empty.aiff cut=0 is empty
zero-data.wav data=0 holds no sound: its data chunk is empty
header-only.wav frames=0,data=176400 holds no sound: it ends before its first sample frame
part-frame.wav frames=1,cut=47 holds no sound: it ends before its first sample frame
no-data.wav data=none has no data chunk
no-format.wav fmt=none has no format chunk
format-last.wav data-first=yes has its format chunk after its sound
cut-in-format.wav cut=30 is cut short in its header
cut-in-riff.wav cut=10 is cut short in its header
cut-in-junk.wav junk=100,cut=60 is cut short in its header
rate-1.wav rate=1 has a sample rate of 1 Hz
rate-3999.wav rate=3999 has a sample rate of 3999 Hz
rate-384001.wav rate=384001 has a sample rate of 384001 Hz
align-0.wav align=0 has a block align of 0
bits-0.wav bits=0,align=4 has 0 bits per sample
rate-1.aiff rate=1 has a sample rate of 1 Hz
no-sound.aiff frames=100,data=2 holds no sound
cut-in-sound.aiff cut=54 holds no sound
cut-in-ssnd.aiff cut=46 holds no sound
CASES

# A program that fails after writing part of its output: the fake runs the
# real program, then exits 1.
mkdir fake
cat >fake/sox <<'EOF'
#!/bin/sh
/usr/bin/sox "$@"
exit 1
EOF
chmod +x fake/*
fake="env PATH=$work/fake:$PATH"
# shellcheck disable=SC2086 # $fake is words
expect_failure 1 'sox could not write' out.aifc $fake "$l3dec" good.mp3 out.aifc -aic -ign

# A file system that takes no more (a file size limit here): the decoded sound
# cannot be written, and nothing is put at OUTPUT.
expect_failure 1 "cannot write the decoded sound beside 'out.wav' (File too large)" out.wav \
  sh -c 'trap "" XFSZ; ulimit -f 64; exec "$0" good.mp3 out.wav' "$l3dec"

# Missing Debian programs: a PATH holding everything but them.
# without PROGRAMS...: fills the folder without/ with links to all else.
without() {
  rm -rf without
  mkdir without
  ln -s /usr/bin/* without/
  for program; do rm "without/$program"; done
}
# The adapters encode and decode with libraries; these programs are not needed.
while read -r programs tool source output; do
  # shellcheck disable=SC2086 # the programs split on purpose
  without $(echo "$programs" | tr , ' ')
  eval "adapter=\$$tool"
  env PATH="$work/without" "$adapter" "$source" "$output" 2>log
  expect "without $programs: exit status" "$?" 0
  rm -f "$output"
done <<'CASES'
lame,sox,soxi l3enc good.wav out.mp3
mpg123 l3dec good.mp3 out.wav
CASES
without sox soxi
expect_failure 1 'not found; install the Debian package sox' out.aiff \
  env PATH="$work/without" "$l3dec" good.mp3 out.aiff -aif

# l3enc reads plain WAV and AIFF and FLAC itself and loads its FFmpeg module
# only for other sources: a copy beside no module, or beside one it must
# refuse, still encodes those, and fails only the sources that need the
# module, naming it.
mkdir alone
cp "$l3enc" alone/
sox -V1 good.wav good.aiff
flac -s -o good.flac good.wav
sox -V1 good.wav good.ogg
for source in good.wav good.aiff good.flac; do
  alone/l3enc "$source" out.mp3 2>log
  expect "$source without the module: exit status" "$?" 0
  rm -f out.mp3
done
module=$work/alone/l3enc-sources.so
expect_failure 1 "'good.ogg' needs the FFmpeg module $module, which cannot be used (No such file" \
  out.mp3 alone/l3enc good.ogg out.mp3
cp "$tools/l3enc-sources.so" alone/
chmod go+w alone/l3enc-sources.so
expect_failure 1 "needs the FFmpeg module $module, which cannot be used (others may change it)" \
  out.mp3 alone/l3enc good.ogg out.mp3
# A library of another build, which has no version of ours.
rm alone/l3enc-sources.so
cp -L /lib/x86_64-linux-gnu/libm.so.6 alone/l3enc-sources.so
expect_failure 1 "needs the FFmpeg module $module, which cannot be used (it is of another version" \
  out.mp3 alone/l3enc good.ogg out.mp3
rm -r alone

finish
