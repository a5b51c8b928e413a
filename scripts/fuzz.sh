#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan, libFuzzer) and runs each one
# from its seeds in fuzz/corpus/NAME/, then prints one line of totals per target.
# Fails when any target crashed, leaked, hung or ran out of memory.
#
#   scripts/fuzz.sh [NAME...]        every fuzz/*.cpp when no NAME is given
#   FUZZ_SECONDS=60                  time per target (the default mode)
#   FUZZ_RUNS=1000000                a number of executions per target instead of a time
#   FUZZ_JOBS=$(nproc)               targets fuzzed at the same time
#   FUZZ_MAX_LEN=8192                largest input, past the line reader's 512-byte buffer
#   FUZZ_MERGE=1                     afterwards, add the inputs that found new code to the seeds
#
# New inputs found during a run go to build/fuzz/runs/NAME/corpus, never into
# the seeds; a crash is kept in build/fuzz/runs/NAME/ with the command that replays it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
jobs=${FUZZ_JOBS:-$(nproc)}
max_len=${FUZZ_MAX_LEN:-8192}

scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
fi
[ -n "$targets" ] || { echo "fuzz: no targets in fuzz/"; exit 1; }

if [ -n "$runs" ]; then
  limit="-runs=$runs"
  what="$runs runs each"
else
  limit="-max_total_time=$seconds"
  what="${seconds} s each"
fi

# One target: fuzz, then leave its exit code next to its log.
fuzz_one() {
  local name=$1 out=build/fuzz/runs/$1
  rm -rf "$out"
  mkdir -p "$out/corpus" "$out/artifacts"
  mkdir -p "fuzz/corpus/$name"
  local rc=0
  # A hang is an input that takes more than 10 s; leaks are reported by ASan at the end of each input.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/fuzz_$name" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" "$limit" -artifact_prefix="$out/artifacts/" \
    "$out/corpus" "fuzz/corpus/$name" >"$out/log" 2>&1 || rc=$?
  echo "$rc" >"$out/rc"
}

echo "fuzz: $(echo "$targets" | wc -w) targets, $what, $jobs at a time"
for name in $targets; do
  [ -x "build/fuzz/fuzz_$name" ] || { echo "fuzz: no program build/fuzz/fuzz_$name" >&2; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$name" &
done
wait

failed=0
printf '%-22s %12s %8s %10s %8s %7s %8s %5s %8s  %s\n' target executions seconds exec/s crashes leaks timeouts ooms corpus result
for name in $targets; do
  out=build/fuzz/runs/$name
  rc=$(cat "$out/rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$out/log" | tail -1)
  crashes=$(find "$out/artifacts" -name 'crash-*' | wc -l)
  leaks=$(find "$out/artifacts" -name 'leak-*' | wc -l)
  timeouts=$(find "$out/artifacts" \( -name 'timeout-*' -o -name 'slow-unit-*' \) | wc -l)
  ooms=$(find "$out/artifacts" -name 'oom-*' | wc -l)
  corpus=$(( $(find "$out/corpus" -type f | wc -l) + $(find "fuzz/corpus/$name" -type f | wc -l) ))
  result=ok
  if [ "$rc" != 0 ] || [ $((crashes + leaks + timeouts + ooms)) -gt 0 ]; then
    result="FAILED (exit $rc)"
    failed=1
  fi
  rate=-
  [ -n "$secs" ] && [ -n "$execs" ] && [ "$secs" -gt 0 ] && rate=$((execs / secs))
  printf '%-22s %12s %8s %10s %8s %7s %8s %5s %8s  %s\n' "$name" "${execs:-?}" "${secs:-?}" "$rate" \
    "$crashes" "$leaks" "$timeouts" "$ooms" "$corpus" "$result"
done

for name in $targets; do
  out=build/fuzz/runs/$name
  if [ "$(cat "$out/rc")" != 0 ]; then
    echo
    echo "== $name: last lines of $out/log"
    grep -E 'ERROR|SUMMARY|check failed|Test unit written|ALARM|==[0-9]+==' "$out/log" | tail -15 || tail -15 "$out/log"
    for a in "$out"/artifacts/*; do
      [ -e "$a" ] && echo "replay: build/fuzz/fuzz_$name $a"
    done
  fi
done

if [ "${FUZZ_MERGE:-0}" = 1 ] && [ "$failed" = 0 ]; then
  for name in $targets; do
    "build/fuzz/fuzz_$name" -merge=1 -max_len="$max_len" "fuzz/corpus/$name" \
      "build/fuzz/runs/$name/corpus" >"build/fuzz/runs/$name/merge.log" 2>&1
  done
  echo "fuzz: new inputs merged into fuzz/corpus/"
fi
exit "$failed"
