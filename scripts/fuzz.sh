#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a while (FUZZ_SECONDS, default 60),
# each with a corpus of its own under build/fuzz/corpus.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
for src in fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  [ -x "$build/$name" ] || { echo "$name: not built"; exit 1; }
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name (${seconds}s)"
  "$build/$name" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
done
