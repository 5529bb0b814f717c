#!/usr/bin/env bash
# A long fuzzing session of the module loader on every core: one libFuzzer job
# per worker, all sharing one corpus seeded from the committed one, until the
# executions asked for are done. Prints each worker's executions and rate and
# the total; exits 1 if any worker reported anything (its log and the input
# are kept in build-fuzz/long/).
#
#   scripts/fuzz-long.sh [--executions N] [--workers W]    (defaults: 10000000, every core)
set -euo pipefail
cd "$(dirname "$0")/.."

executions=10000000
workers=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --executions) executions="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed -n 's/^# \{0,1\}//p'; exit 0 ;;
    *) echo "fuzz-long.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$executions$workers" in
  *[!0-9]*) echo "fuzz-long.sh: --executions and --workers take whole numbers" >&2; exit 2 ;;
esac
if [ "$workers" -lt 1 ] || [ "$executions" -lt "$workers" ]; then
  echo "fuzz-long.sh: give at least one worker and at least one execution per worker" >&2
  exit 2
fi

scripts/fuzz-build.sh
session=build-fuzz/long
rm -rf "$session" && mkdir -p "$session/corpus" "$session/tmp"
cp tools/fuzz-loader/corpus/* "$session/corpus/"
per=$(( (executions + workers - 1) / workers ))
echo "== $workers workers, $per executions each"
start=$(date +%s)
status=0
( cd "$session" &&
  TMPDIR="$PWD/tmp" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ../tools/fuzz-loader/fuzz-loader corpus -jobs="$workers" -workers="$workers" -runs="$per" \
    -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=./ >main.log 2>&1 ) || status=$?
seconds=$(( $(date +%s) - start ))

total=0
for log in "$session"/fuzz-*.log; do
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  echo "$(basename "$log" .log): ${n:-0} executions, ${rate:-0} a second"
  total=$(( total + ${n:-0} ))
done
echo "== $total executions in $seconds s on $workers workers"

reports=$(grep -l -E "ERROR: |==[0-9]+==|deadly signal|fuzz-loader: |runtime error" "$session"/fuzz-*.log || true)
artifacts=$(find "$session" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' \
  -o -maxdepth 1 -name 'oom-*' | head -20)
if [ "$status" -ne 0 ] || [ -n "$reports" ] || [ -n "$artifacts" ]; then
  echo "== reports: libFuzzer exit $status" >&2
  for f in $reports $artifacts; do echo "  $f" >&2; done
  exit 1
fi
if [ -n "$(ls -A "$session/tmp")" ]; then
  echo "== the fuzz target left files in $session/tmp" >&2
  exit 1
fi
if [ "$total" -lt "$executions" ]; then
  echo "== fewer executions than asked: $total of $executions" >&2
  exit 1
fi
echo "== no report"
