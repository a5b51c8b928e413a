#!/usr/bin/env bash
# What `make test` runs: builds the default and the ASan+UBSan presets and runs
# every test of both.  It prints a line per build, the output of each test that
# fails, and each build's summary; the full logs stay in build/logs/.  Both
# builds are always tested, and the exit code is 1 when anything failed in
# either.
#
#   scripts/test.sh [preset ...]        default: default asan
#   TEST_ARGS="-R Menu" scripts/test.sh  passed on to ctest (a subset, say)
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)
logs=build/logs
mkdir -p "$logs"
failed=0

# The build's steps as a counter on a terminal ("asan: building 41/182"), so
# a long sanitizer build is seen to move; elsewhere one line when it starts.
progress() {
  awk -v tty="$1" -v name="$2" '
    BEGIN { if (!tty) { print name ": building"; fflush() } }
    /^\[[0-9]+\/[0-9]+\] / {
      if (tty) { split(substr($1, 2), n, "[]/]"); printf "\r\033[K%s: building %d/%d", name, n[1], n[2]; fflush() }
    }
    END { if (tty) printf "\r\033[K" }'
}

# Builds a preset, quietly; the build's own output only when it fails.
build() {
  local p=$1 log=$logs/build-$1.log tty=0
  [ -t 1 ] && tty=1
  if cmake --preset "$p" >"$log" 2>&1; then
    cmake --build --preset "$p" 2>&1 | tee -a "$log" | progress "$tty" "$p"
    if [ "${PIPESTATUS[0]}" = 0 ]; then
      echo "$p: built"
      return 0
    fi
  fi
  cat "$log"
  echo "$p: the build FAILED (log: $log)"
  return 1
}

# Keeps what ctest says about failures and its summary: every line but the
# start of a test and a test that passed, and blank lines only within a
# failing test's output.  On a terminal, a counter shows how far the run is.
filter() {
  awk -v tty="$1" -v name="$2" '
    /^ *Start +[0-9]+: / { failing = 0; next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ {
      failing = 0
      if (tty) { split($1, n, "/"); printf "\r%s: %d/%d", name, n[1], n[2]; fflush() }
      next
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { failing = 1 }
    /^[0-9]+% tests passed/ { failing = 0 }
    /^Test project / { next }
    /^$/ { if (!failing) next }
    { if (tty) printf "\r\033[K"; print name ": " $0; fflush() }
    END { if (tty) printf "\r\033[K" }'
}

run() {
  local p=$1 log=$logs/test-$1.log tty=0
  [ -t 1 ] && tty=1
  # shellcheck disable=SC2086
  ctest --preset "$p" ${TEST_ARGS:-} 2>&1 | tee "$log" | filter "$tty" "$p"
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || echo "$p: tests FAILED (exit $rc; log: $log)"
  return "$rc"
}

for p in "${presets[@]}"; do
  if build "$p"; then
    run "$p" || failed=1
  else
    failed=1
  fi
done
exit "$failed"
