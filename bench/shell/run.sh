#!/bin/sh
# The real program under Xvfb over folders of 10,000 and 100,000 files, for
# both panels: start-up cost against `ls -f | sort`, peak memory per listed
# file, and selecting every file and starting the job against `stat`.
# usage: bench/shell/run.sh [BUILD_DIR [SIZE...]]   (ZOPRA_BENCH_ROUNDS: rounds, default 5)
set -eu
here=$(dirname "$0")
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
exec sh "$here/../../tests/support/with_xvfb.sh" "$build/bench/zopra_bench_window" "$build" "$@"
