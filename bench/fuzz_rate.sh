#!/usr/bin/env bash
# How many inputs a second one fuzzing worker runs: the module loader's fuzz
# target as the test command builds it, one worker from the committed corpus
# for a while. (scripts/fuzz-long.sh gives the same figure for every core.)
#
#   bench/fuzz_rate.sh [SECONDS]    (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "fuzz_rate.sh: SECONDS is a whole number" >&2; exit 2 ;; esac
scripts/fuzz-build.sh >/dev/null
work=build-fuzz/rate
rm -rf "$work" && mkdir -p "$work/corpus" "$work/tmp"
TMPDIR="$PWD/$work/tmp" build-fuzz/tools/fuzz-loader/fuzz-loader "$work/corpus" tools/fuzz-loader/corpus \
  -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/" \
  >"$work/log" 2>&1 || { tail -30 "$work/log" >&2; exit 1; }
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "fuzz target: $runs inputs in $seconds s on one worker, $(( runs / seconds )) a second"
