#!/bin/sh
# The encode script for 10,000 selected files against a bare stat of the same
# files; the target is a ratio of at most 3.
set -eu
bin=${1:-build/bench/zopra_bench_jobs}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
stat, script, disk = median["StatFiles"], median["EncodeScript"], median["EncodeScriptToDisk"]
print(f"stat {stat:.2f} ms, encode script {script:.2f} ms, ratio {script / stat:.2f} (target <= 3)")
print(f"with the file written: {disk:.2f} ms, ratio {disk / stat:.2f}")
PY
