#!/usr/bin/env bash
# pelmora --help and --version answer on stdout with no display at all, before the window
# toolkit would fail to start; only the two exact words count.
#   switches_test.sh PELMORA VERSION
set -uo pipefail
program=$1
version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

while IFS='|' read -r arguments expected; do
  # shellcheck disable=SC2086 # the arguments are words
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" $arguments >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 0 ] || fail "pelmora $arguments exited $status: $(cat "$scratch/err")"
  [ -s "$scratch/err" ] && fail "pelmora $arguments wrote to stderr: $(cat "$scratch/err")"
  head -n 1 "$scratch/out" | grep -qx -e "$expected" || fail "pelmora $arguments printed $(head -n 1 "$scratch/out")"
done <<CASES
--help|usage: pelmora \[FILE\]\.\.\. \[/play\] \[/close\]
--version|pelmora $version
movie.vdt --version|pelmora $version
/play --help|usage: pelmora .*
CASES
grep -q "^Help page: " "$scratch/out" || fail "--help names no help page"

# Anything else is a switch the player ignores, so it tries to start its window and cannot.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" -help >"$scratch/out" 2>&1 &&
  fail "pelmora -help ran without a display"
grep -q "^usage:" "$scratch/out" && fail "pelmora -help printed the usage"

[ "$failures" -eq 0 ] && echo "pelmora --help and --version answer without a display"
exit $((failures > 0))
