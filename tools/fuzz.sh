#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, runs them all at the same time for
# SECONDS each and prints, per target, the inputs it ran and the crashes found.
#
# Usage: tools/fuzz.sh [SECONDS]        (default 60)
# ZOPRA_FUZZ_WORKERS: processes per target (default: the cores shared out).
# Each target grows its corpus in build-fuzz/fuzz-run/TARGET/corpus, starting
# from tests/fuzz/corpus/TARGET; crashing inputs land in .../crashes, the log in
# .../log. Exits 1 when any target crashed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
case $seconds in
  '' | *[!0-9]* | 0) echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
build=$root/build-fuzz
targets="profile settings tag_argument write_tag"
count=$(echo "$targets" | wc -w)
workers=${ZOPRA_FUZZ_WORKERS:-$(( $(nproc) / count ))}
[ "$workers" -ge 1 ] || workers=1

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZOPRA_FUZZ=ON >/dev/null
cmake --build "$build" --target zopra_fuzzers

run=$build/fuzz-run
for target in $targets; do
  dir=$run/$target
  rm -rf "$dir/crashes"
  mkdir -p "$dir/corpus" "$dir/crashes"
  # Fork mode keeps going after a crash, so one bug does not end the run.
  (cd "$dir" && "$build/fuzz/zopra_fuzz_$target" -fork="$workers" -ignore_crashes=1 \
     -max_total_time="$seconds" -timeout=10 -artifact_prefix="$dir/crashes/" \
     "$dir/corpus" "$root/tests/fuzz/corpus/$target" >"$dir/log" 2>&1) &
done
echo "fuzzing $count targets for ${seconds}s, $workers processes each"
wait

status=0
printf '%-14s %14s %8s %8s %8s %s\n' target executions crashes timeouts ooms saved
for target in $targets; do
  dir=$run/$target
  # Fork mode's status lines: "#RUNS: cov: ... oom/timeout/crash: O/T/C ...".
  last=$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -n 1)
  runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  counts=$(echo "$last" | sed -n 's/.*oom\/timeout\/crash: \([0-9]*\)\/\([0-9]*\)\/\([0-9]*\).*/\1 \2 \3/p')
  ooms='?' timeouts='?' crashes='?'
  if [ -n "$counts" ]; then
    read -r ooms timeouts crashes <<EOF
$counts
EOF
  fi
  saved=$(find "$dir/crashes" -type f | wc -l)
  printf '%-14s %14s %8s %8s %8s %s\n' "$target" "${runs:-?}" "$crashes" "$timeouts" "$ooms" \
    "$saved"
  if [ "$saved" -gt 0 ] || { [ "$crashes" != "?" ] && [ "$crashes" -gt 0 ]; }; then status=1; fi
done
echo "crashing inputs: $run/TARGET/crashes/"
exit $status
