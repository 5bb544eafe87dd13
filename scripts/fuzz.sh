#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz, -DPELMORA_FUZZ=ON) and runs each one for
# SECONDS (default 60) on every core, or on PELMORA_FUZZ_JOBS workers, with the campaign's
# limits. Each target works on its own corpus in build-fuzz/corpus/<target>, which starts from
# the checked-in seeds and regression inputs and keeps what earlier runs found. Inputs that crash, leak, time out or
# pass the memory limits are kept in build-fuzz/crashes/<target>/ and listed at the end, with
# the executions of every target. Exits non-zero when any target found something.
#
#   scripts/fuzz.sh [SECONDS]
#   PELMORA_FUZZ_JOBS=4 scripts/fuzz.sh 600    # a long campaign that leaves cores to others
#   PELMORA_FUZZ_TARGETS="movie avi_file" scripts/fuzz.sh 30   # some of the targets
#   PELMORA_FUZZ_BUILD_DIR=build-campaign scripts/fuzz.sh 300   # another build folder
#
# PELMORA_FUZZ_ALLOW_PENDING=1 (the short run of ./test.sh) still lists the findings of a target
# with inputs waiting in tests/fuzz/pending/<target>, but does not fail for them: that target
# is known to fail until those faults are mended.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
JOBS=${PELMORA_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD_JOBS=${PELMORA_FUZZ_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=${PELMORA_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_WERROR=ON \
  -DPELMORA_FUZZ=ON -DPELMORA_GUI=OFF -DPELMORA_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$BUILD_JOBS" --target pelmora_fuzzers
# Every target of tests/fuzz/harness/fuzz_target_list.h, as the build read it.
TARGETS=${PELMORA_FUZZ_TARGETS:-$(cat "$BUILD/tests/fuzz_targets.txt")}

summary=()
found=0
for target in $TARGETS; do
  corpus=$BUILD/corpus/$target
  crashes=$BUILD/crashes/$target
  log=$BUILD/logs/$target.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/
  # Every input that once failed runs again under the campaign's limits (the replay test has
  # none for memory).
  if [ -n "$(ls -A tests/fuzz/regressions/"$target" 2>/dev/null)" ]; then
    cp -n tests/fuzz/regressions/"$target"/* "$corpus"/
  fi
  before=$(find "$crashes" -type f | wc -l)
  echo "== $target: ${SECONDS_PER_TARGET}s on $JOBS workers"
  # Fork mode restarts a worker after each finding, so one run collects every kind of fault.
  status=0
  "$BUILD/tests/fuzz_$target" "$corpus" -fork="$JOBS" -max_total_time="$SECONDS_PER_TARGET" \
    -rss_limit_mb=256 -malloc_limit_mb=256 -timeout=10 \
    -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -artifact_prefix="$crashes/" >"$log" 2>&1 || status=$?
  # Fork mode's stat lines: "#<executions>: cov: ... time: <seconds>s ...".
  stats=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$stats")
  secs=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$stats")
  execs=${execs:-0}
  secs=${secs:-0}
  rate=$((secs > 0 ? execs / secs : 0))
  new=$(($(find "$crashes" -type f | wc -l) - before))
  summary+=("$(printf '%-16s %12s executions  %8s/s  %3ss  %s' "$target" "$execs" "$rate" "$secs" \
    "$([ "$new" -gt 0 ] && echo "$new new finding(s) in $crashes" || echo "no findings")")")
  if [ "$new" -gt 0 ] || [ "$status" -ne 0 ]; then
    [ "$status" -ne 0 ] && summary+=("                 libFuzzer exited with $status: see $log")
    if [ "${PELMORA_FUZZ_ALLOW_PENDING:-0}" = 1 ] &&
      [ -n "$(ls -A tests/fuzz/pending/"$target" 2>/dev/null)" ]; then
      summary+=("                 (known to fail: inputs wait in tests/fuzz/pending/$target)")
    else
      found=1
    fi
  fi
done

echo "== executions per target"
printf '%s\n' "${summary[@]}"
if [ "$found" -ne 0 ]; then
  echo "fuzz.sh: findings kept under $BUILD/crashes (logs in $BUILD/logs)" >&2
  exit 1
fi
