# Shared by the adapter tests; sourced, not run. The test is started as
# `sh TEST.sh TOOLS_DIR` and works in a fresh temporary folder.

here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 TOOLS_DIR" >&2; exit 2; }
tools=$(cd "$1" && pwd)
# shellcheck disable=SC2034 # for the tests that source this
l3enc=$tools/l3enc
# shellcheck disable=SC2034
l3dec=$tools/l3dec
# shellcheck disable=SC2034
nl='
'

missing=
for program in lame mpg123 sox soxi; do
  command -v "$program" >/dev/null 2>&1 || missing="$missing $program"
done
/usr/bin/python3 -c 'import mutagen' 2>/dev/null || missing="$missing python3-mutagen"
if [ -n "$missing" ]; then
  echo "missing:$missing (Debian packages lame mpg123 sox libsox-fmt-all python3-mutagen)" >&2
  exit 1
fi

# Set by the test's second run: no file can be made without a name.
if [ -n "${ZOPRA_TEST_NAMED_FILES-}" ]; then
  export LD_PRELOAD="$ZOPRA_TEST_NAMED_FILES"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0

ok() {
  passed=$((passed + 1))
}

bad() {
  failed=$((failed + 1))
  printf 'FAIL: %s\n' "$1"
}

# expect DESCRIPTION GOT WANT
expect() {
  if [ "$2" = "$3" ]; then ok; else bad "$1: got '$2', want '$3'"; fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# make_wav FILE RATE CHANNELS SECONDS: a tone, a different one on the right.
make_wav() {
  if [ "$3" -eq 1 ]; then
    sox -V1 -D -n -r "$2" -c 1 -b 16 "$1" synth "$4" sine 440 vol 0.5
  else
    sox -V1 -D -n -r "$2" -c 2 -b 16 "$1" synth "$4" sine 440 sine 660 vol 0.5
  fi
}

# mp3_info FILE: "frames=N version=V ..." as mp3info.py prints it.
mp3_info() {
  /usr/bin/python3 "$here/mp3info.py" "$1"
}

# word INFO KEY: the value of KEY=value in INFO.
word() {
  for pair in $1; do
    case $pair in "$2"=*) printf '%s\n' "${pair#*=}"; return ;; esac
  done
}

# within_percent GOT WANT PERCENT: true when GOT is that close to WANT.
within_percent() {
  awk -v got="$1" -v want="$2" -v p="$3" \
    'BEGIN { d = got - want; if (d < 0) d = -d; exit !(d <= want * p / 100) }'
}

# leftovers DIR: names of temporary folders the adapters left in DIR.
leftovers() {
  find "$1" -maxdepth 1 \( -name '.l3enc.*' -o -name '.l3dec.*' \) -printf '%f '
}
