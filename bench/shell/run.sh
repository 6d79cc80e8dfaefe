#!/bin/sh
# Encoder panel over 10,000 WAV files against a bare read and sort of the
# same folder; the target is a ratio of at most 2.
set -eu
bin=${1:-build/bench/zopra_bench_panel}
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >/tmp/zopra-panel-bench.json
/usr/bin/python3 - <<'PY'
import json
runs = json.load(open("/tmp/zopra-panel-bench.json"))["benchmarks"]
median = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
bare, panel = median["BareReadAndSort"], median["EncoderPanel"]
print(f"bare read and sort {bare:.2f} ms, encoder panel {panel:.2f} ms, ratio {panel / bare:.2f} (target <= 2)")
PY
