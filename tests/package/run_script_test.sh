#!/usr/bin/env bash
# ./run.sh starts the program with the demo movie whenever no movie file is named, switches
# alone included, and passes named files through untouched. Runs a copy of run.sh beside
# stand-ins for the installer, cmake and the program, which records what it was started with.
#   run_script_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tree/scripts" "$scratch/tree/build/src/app" "$scratch/tree/build/demo" "$scratch/bin"
cp "$source_dir/run.sh" "$scratch/tree/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$scratch/started" >"$scratch/tree/build/src/app/pelmora"
chmod +x "$scratch/tree/scripts/install-deps.sh" "$scratch/bin/cmake" "$scratch/tree/build/src/app/pelmora"
: >"$scratch/tree/build/demo/demo.cpk"

# arguments (words, '' for none) | the program's arguments, space-separated
while IFS='|' read -r arguments expected; do
  rm -f "$scratch/started"
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$scratch" && PATH=$scratch/bin:$PATH bash tree/run.sh $arguments) ||
    fail "run.sh $arguments failed"
  started=$(tr '\n' ' ' <"$scratch/started" 2>/dev/null | sed 's/ $//')
  [ "$started" = "$expected" ] || fail "run.sh $arguments started pelmora with '$started', not '$expected'"
done <<'CASES'
|/play build/demo/demo.cpk
/play /close|/play /close /play build/demo/demo.cpk
-CLOSE /Play -other|-CLOSE /Play -other /play build/demo/demo.cpk
movie.cpk|movie.cpk
/close movie.cpk|/close movie.cpk
/play /data/movie.cpk|/play /data/movie.cpk
/close /other|/close /other
CASES

[ "$failures" -eq 0 ] && echo "run.sh adds the demo exactly when no movie file is named"
exit $((failures > 0))
