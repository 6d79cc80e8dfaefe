# Work folders beside OUTPUT: a run removes those that runs killed outright
# left, going by the owner record that each holds, and nothing else: not a
# folder without a usable record, not a link, and nothing at all in a folder
# where another account could have given something of the user's such a name.
set -u
. "$(dirname "$0")/lib.sh"

make_wav short.wav 44100 2 1
started=$(awk '{ print $22 }' /proc/$$/stat)
sh -c 'exit 0' &
gone=$!
wait "$gone"

# folder KIND: the name of a work folder that holds what KIND says, as a run
# names its folders: the prefix and six characters.
folder() {
  printf '.l3enc.%s' "$(printf '%-6s' "$1" | tr ' ' 0)"
}

# leaves DIR KIND: in DIR, a work folder (or what looks like one) holding a
# take, and the owner record that KIND says.
leaves() {
  name=$1/$(folder "$2")
  if [ "$2" = link ]; then
    mkdir "$1/elsewhere"
    echo "$gone $started" >"$1/elsewhere/owner"
    ln -s elsewhere "$name"
    return
  fi
  mkdir "$name"
  echo take >"$name/take.wav"
  case $2 in
    live) echo "$$ $started" >"$name/owner" ;;
    reused) echo "$$ 1" >"$name/owner" ;;
    dead) echo "$gone $started" >"$name/owner" ;;
    text) echo "$gone written by hand" >"$name/owner" ;;
  esac
  # Old enough that no run can still be about to write its record.
  [ "$2" = new ] || touch -d '2 minutes ago' "$name"
}

# The folder's mode, the work folders there, those a run beside them keeps.
while read -r mode made kept; do
  dir=out-$mode
  what="mode $mode, $made"
  mkdir "$dir"
  chmod "$mode" "$dir"
  for kind in $(echo "$made" | tr , ' '); do leaves "$dir" "$kind"; done
  "$l3enc" short.wav "$dir/short.mp3" -br 128000 2>log </dev/null
  expect "$what: run" "$?" 0
  want=
  for kind in $(echo "$kept" | tr , ' '); do want="$want$(folder "$kind")${nl}"; done
  expect "$what: kept" "$(leftovers "$dir" | tr ' ' '\n' | sort)" "$(printf %s "$want" | sort)"
  for kind in $(echo "$kept" | tr , ' '); do
    if [ "$kind" = link ]; then
      expect "$what: link's folder" "$(cat "$dir/elsewhere/owner" 2>&1)" "$gone $started"
    else
      expect "$what: $kind whole" "$(cat "$dir/$(folder "$kind")/take.wav" 2>&1)" take
    fi
  done
done <<'CASES'
755 live,new,none,text,reused,dead,link live,new,none,text,link
1777 dead,none none
777 dead,none dead,none
CASES

# Another account at work in a folder that it may write to, without the
# sticky bit: as root, as the tests run in CI, "nobody" stands in for it.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: the cases of another account need root and setpriv"
  finish
  exit
fi
other="env -u LD_PRELOAD setpriv --reuid=nobody --regid=nogroup --clear-groups"
chmod 711 "$work"
mkdir shared
chmod 777 shared

# It gives the user's album a work folder's name; the user's next run there
# leaves it whole.
mkdir shared/album
echo take >shared/album/take.wav
touch -d '2 minutes ago' shared/album
$other mv shared/album "shared/$(folder renamd)"
"$l3enc" short.wav shared/short.mp3 -br 128000 2>log
expect "renamed album: run" "$?" 0
expect "renamed album: whole" "$(cat "shared/$(folder renamd)/take.wav" 2>&1)" take
rm -r "shared/$(folder renamd)"

# It swaps a run's work folder for the user's album while the run encodes,
# for an album with a file of the name the run gives its result: the run
# still puts its result in place from its own folder, and takes nothing of
# the album when it ends.
make_wav long.wav 44100 2 60
mkdir shared/album
echo take >shared/album/take.wav
echo mine >shared/album/encoded.mp3
"$l3enc" long.wav shared/swapped.mp3 -br 128000 2>log &
run=$!
for _ in $(seq 500); do
  ls -l /proc/$run/fd 2>/dev/null | grep -q '/encoded.mp3$' && break
  sleep 0.01
done
kill -STOP "$run"
(cd shared && $other sh -c 'for run in .l3enc.*; do mv "$run" moved; mv album "$run"; done')
kill -CONT "$run"
wait "$run"
expect "swapped folder: run" "$?" 0
expect "swapped folder: result" "$(word "$(mp3_info shared/swapped.mp3)" end)" ok
expect "swapped folder: album" "$(cat shared/.l3enc.*/take.wav shared/.l3enc.*/encoded.mp3 2>&1)" \
  "take${nl}mine"

finish
