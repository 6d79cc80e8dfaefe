# l3dec carries an MP3's tags into the WAV (LIST/INFO) and AIFF (ID3 chunk)
# files it writes, and leaves their sound as it is.
set -u
. "$(dirname "$0")/lib.sh"

tags() {
  /usr/bin/python3 "$here/tags.py" "$@"
}

# fields KEY=VALUE...: the lines `tags.py fields` prints for those fields.
fields() {
  for key in title artist album date genre comment track; do
    value=
    for pair in "$@"; do
      case $pair in "$key"=*) value=${pair#*=} ;; esac
    done
    printf '%s=%s\n' "$key" "$value"
  done
}

# v1_block TITLE ARTIST ALBUM YEAR COMMENT TRACK GENRE: an ID3v1.1 block.
v1_block() {
  printf 'TAG%-30s%-30s%-30s%-4s%-28s\000' "$1" "$2" "$3" "$4" "$5"
  printf '%b' "\\$(printf %03o "$6")\\$(printf %03o "$7")"
}

# decode WHAT MP3 OUTPUT SWITCH: l3dec's run, which must succeed.
decode() {
  if "$l3dec" "$2" "$3" "$4" 2>log; then ok; else bad "$1: exit status $?: $(cat log)"; fi
}

make_wav src.wav 44100 2 1
lame --quiet -b 64 src.wav src.mp3
mpg123 -q -w today.wav src.mp3
samples=$(tags layout today.wav)
samples=${samples##* }
wav_layout="chunks=fmt,data,LIST $samples"
aiff_layout="chunks=COMT,COMM,SSND,ID3 $samples"

v1_fields='title=V1 Title|artist=V1 Artist|album=V1 Album|date=1999|genre=Rock|comment=From the block|track=7'
v1() {
  v1_block "V1 Title" "V1 Artist" "V1 Album" 1999 "From the block" 7 17
}

# Every field, in each version and text encoding; the genre as a number,
# in parentheses, as a name and refined. 2.3 keeps the year of its date.
# version|encoding|genre|genre read|title|date read
while IFS='|' read -r version encoding genre genre_read title date_read; do
  what="ID3v2.$version, encoding $encoding"
  mp3=v2$version-$encoding.mp3
  cp src.mp3 "$mp3"
  tags tag "$mp3" "$version" "$encoding" "title=$title" "artist=Ärtist & Co" "album=Album: Live" \
    "date=2021-06-30" "genre=$genre" "comment=Line one" "track=3/12"
  decode "$what" "$mp3" "$mp3.wav" -wav
  expect "$what: WAV fields" "$(tags fields "$mp3.wav")" "$(fields "title=$title" \
    "artist=Ärtist & Co" "album=Album: Live" "date=$date_read" "genre=$genre_read" \
    "comment=Line one" "track=3/12")"
  expect "$what: WAV layout" "$(tags layout "$mp3.wav")" "$wav_layout"
  decode "$what" "$mp3" "$mp3.aiff" -aif
  expect "$what: AIFF fields" "$(tags fields "$mp3.aiff")" "$(tags fields "$mp3")"
  expect "$what: AIFF layout" "$(tags layout "$mp3.aiff")" "$aiff_layout"
done <<'EOF'
4|3|17|Rock|Tïtle ☃ 𝄞|2021-06-30
3|1|(17)|Rock|Tïtle ☃ 𝄞|2021
4|2|Jazz|Jazz|Tïtle ☃ 𝄞|2021-06-30
4|0|(8)Jazz Fusion|Jazz Fusion|Tïtle|2021-06-30
EOF

# Only an ID3v1 block: the WAV gets its fields, the AIFF an ID3v2 tag of them.
cp src.mp3 v1.mp3
v1 >>v1.mp3
# shellcheck disable=SC2086 # split at the bars
IFS='|' && set -- $v1_fields && unset IFS
decode "ID3v1 only" v1.mp3 v1.wav -wav
expect "ID3v1 only: WAV fields" "$(tags fields v1.wav)" "$(fields "$@")"
decode "ID3v1 only" v1.mp3 v1.aiff -aif
expect "ID3v1 only: AIFF fields" "$(tags fields v1.aiff)" "$(fields "$@")"
expect "ID3v1 only: AIFF layout" "$(tags layout v1.aiff)" "$aiff_layout"

# An ID3v2 tag with a title alone: the WAV takes the rest from the block,
# the AIFF holds the MP3's ID3v2 tag as it is.
cp src.mp3 both.mp3
tags tag both.mp3 4 3 "title=V2 Title"
v1 >>both.mp3
decode "both tags" both.mp3 both.wav -wav
expect "both tags: WAV fields" "$(tags fields both.wav)" "$(fields "$@" "title=V2 Title")"
decode "both tags" both.mp3 both.aiff -aif
expect "both tags: AIFF fields" "$(tags fields both.aiff)" "$(fields "title=V2 Title")"

# No tags: today's files; formats other than WAV and AIFF take no tags.
decode "untagged" src.mp3 plain.wav -wav
if cmp -s plain.wav today.wav; then ok; else bad "untagged: not the WAV file mpg123 writes"; fi
decode "untagged" src.mp3 plain.aiff -aif
expect "untagged: AIFF layout" "$(tags layout plain.aiff)" "chunks=COMT,COMM,SSND $samples"
for switch in -snd -aic; do
  decode "tagged $switch" v24-3.mp3 "tagged$switch" "$switch"
  decode "untagged $switch" src.mp3 "plain$switch" "$switch"
  # sox stamps AIFF-C files with the time; the rest must be the same size.
  expect "tagged $switch: size" "$(stat -c %s "tagged$switch")" "$(stat -c %s "plain$switch")"
done

# Hostile tags: a frame far larger than its tag leaves the block's fields;
# fields that cannot be read leave what can; the run says which tag it lost.
cp src.mp3 frame-size.mp3
tags hostile frame-size.mp3 frame-size
v1 >>frame-size.mp3
decode "frame size" frame-size.mp3 frame-size.wav -wav
if grep -q 'ID3v2 tag of .* is not kept' log; then ok; else bad "frame size: message: $(cat log)"; fi
expect "frame size: WAV fields" "$(tags fields frame-size.wav)" "$(fields "$@")"
expect "frame size: WAV layout" "$(tags layout frame-size.wav)" "$wav_layout"
decode "frame size" frame-size.mp3 frame-size.aiff -aif
expect "frame size: AIFF fields" "$(tags fields frame-size.aiff)" "$(fields "$@")"

cp src.mp3 fields.mp3
tags hostile fields.mp3 fields
decode "unreadable fields" fields.mp3 fields.wav -wav
expect "unreadable fields: WAV fields" "$(tags fields fields.wav)" \
  "$(fields "title=$(printf '\357\277\275A')" "genre=(17" "track=3")"
expect "unreadable fields: WAV layout" "$(tags layout fields.wav)" "$wav_layout"
decode "unreadable fields" fields.mp3 fields.aiff -aif
expect "unreadable fields: AIFF layout" "$(tags layout fields.aiff)" "$aiff_layout"

# A header that claims 256 MiB over a short file: the decoder skips it all.
cp src.mp3 tag-size.mp3
tags hostile tag-size.mp3 tag-size
"$l3dec" tag-size.mp3 tag-size.wav 2>log
expect "tag size: exit status" "$?" 1
if grep -q 'no MPEG audio could be decoded' log; then ok; else bad "tag size: message: $(cat log)"; fi
expect "tag size: output" "$(ls tag-size.wav 2>/dev/null)" ""

expect "temporary folders left" "$(leftovers .)" ""
finish
