# Any file name works: leading '-', blanks, quotes, $, backquotes, glob
# characters, newlines (also at the end), bytes that are not UTF-8, and
# names that look like the adapters' own switches.
set -uf
. "$(dirname "$0")/lib.sh"

dir="-dir \$HOME 'q' \"dq\"${nl}nl"
mkdir -- "$dir"
make_wav tone.wav 22050 2 1

names="-lead.wav|-|-br|-dm|sp ace.wav|q'uo\"te.wav|d\$ollar \`x\` \$(y).wav|*?[glob].wav"
names="$names|new${nl}line.wav|trail.wav${nl}|$(printf '\377\376 latin \351.wav')"

count=0
IFS='|'
for name in $names; do
  unset IFS
  count=$((count + 1))
  cp tone.wav "./$dir/$name"
  # Encode from inside the folder with the bare name; decode from outside
  # through the folder, whose own name starts with '-'.
  if (cd -- "$dir" && "$l3enc" "$name" "$name.mp3" -br 64000 -dm) 2>log; then
    expect "encoding '$name'" "$(word "$(mp3_info "./$dir/$name.mp3")" mode)" mono
  else
    bad "encoding '$name': $(cat log)"
  fi
  if "$l3dec" "$dir/$name.mp3" "$dir/$name.aiff" -aif -sa 2>log; then
    expect "decoding '$name'" "$(soxi -t "./$dir/$name.aiff")" aiff
  else
    bad "decoding '$name': $(cat log)"
  fi
  IFS='|'
done
unset IFS

# Nothing else may appear: each name gave exactly its MP3 and its AIFF.
expect "files in the folder" "$(find "./$dir" -mindepth 1 -printf x | wc -c)" $((count * 3))

# Zopra runs the adapters from their own folder with full paths.
if (cd "$tools" && ./l3enc "$work/$dir/-lead.wav" "$work/$dir/from tools.mp3" -br 128000) 2>log; then
  expect "run from the tools folder" "$(word "$(mp3_info "$work/$dir/from tools.mp3")" bitrate)" 128000
else
  bad "run from the tools folder: $(cat log)"
fi

finish
