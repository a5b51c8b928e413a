#!/usr/bin/env bash
# Runs every benchmark and prints one table: figure, goal, measured value and
# the reference measured in the same run.  The table, with the machine it ran
# on, is kept in bench/RESULTS.md.  bench/README.md says how a benchmark
# reports its rows.
#
#   scripts/bench.sh [build-dir]      default build/default
#   BENCH_ONLY="startup bench_link"   run only these (script or program names)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.tsv"
: >"$rows"
failed=0

wanted() {
  [ -z "${BENCH_ONLY:-}" ] && return 0
  case " $BENCH_ONLY " in *" $1 "*) return 0 ;; esac
  return 1
}

# Whether to run a benchmark now; says so on stderr when it does.
take() {
  wanted "$1" || return 1
  echo "bench: $1" >&2
}

# A benchmark that fails still gets its row, so the table shows it.
fail_row() {
  printf '%s\t-\tFAILED (exit %s)\t-\n' "$1" "$2" >>"$rows"
  failed=1
}

# Whole-process figures: each script prints its own rows.
for script in bench/*.sh; do
  [ -e "$script" ] || continue
  name=$(basename "$script" .sh)
  take "$name" || continue
  rc=0
  bash "$script" "$build" >>"$rows" || rc=$?
  [ "$rc" = 0 ] || fail_row "$name" "$rc"
done

# Programs whose figures are ratios of two of their own benchmarks: run one
# after the other, a change in the host's load lands on one side only.  These
# run five times over, each run every benchmark once in a shuffled order, so
# the two sides of a ratio run within seconds of each other; the rows give the
# medians and each ratio's lowest and highest run.
interleaved=" bench_output "

# In-process figures: each Google Benchmark program's JSON becomes rows.
for src in bench/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  take "$name" || continue
  rc=0
  runs=1
  extra=()
  case "$interleaved" in
    *" $name "*) runs=5 extra=(--benchmark_enable_random_interleaving=true) ;;
  esac
  results=()
  for k in $(seq "$runs"); do
    results+=("$work/$name.$k.json")
    "$build/$name" "${extra[@]}" --benchmark_format=json --benchmark_out="$work/$name.$k.json" \
      --benchmark_out_format=json >/dev/null || { rc=$?; break; }
  done
  if [ "$rc" = 0 ]; then
    python3 bench/tools/figures.py rows "${results[@]}" >>"$rows" || fail_row "$name" "rows $?"
  else
    fail_row "$name" "$rc"
  fi
done

python3 bench/tools/figures.py table "$rows" bench/RESULTS.md
exit "$failed"
