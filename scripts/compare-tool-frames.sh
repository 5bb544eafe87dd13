#!/usr/bin/env bash
# Compares the pictures two builds of pelmora-tool write: every movie in MOVIEDIR at every
# screen depth and display mode, `frames` output byte for byte (and the exit status).
#
#   scripts/compare-tool-frames.sh OLD_TOOL NEW_TOOL MOVIEDIR
#
# The fixture movies come from the pelmora-fixture-movies program (tests/demo). BITS and MODES
# narrow the run ("BITS='16 32' MODES=0").
set -u
if [ $# -ne 3 ]; then
  echo "usage: $0 OLD_TOOL NEW_TOOL MOVIEDIR" >&2
  exit 2
fi
old=$1 new=$2 movies=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0 differing=0 pictures=0
for movie in "$movies"/*; do
  for bits in ${BITS:-8 15 16 24 32}; do
    for mode in ${MODES:-0 1 2 3 4 5 6 7}; do
      rm -rf "$work/old" "$work/new"
      "$old" frames "$movie" "$work/old" --screen-bits "$bits" --mode "$mode" >/dev/null 2>&1
      oldStatus=$?
      "$new" frames "$movie" "$work/new" --screen-bits "$bits" --mode "$mode" >/dev/null 2>&1
      newStatus=$?
      runs=$((runs + 1))
      count=$(find "$work/old" -name '*.bmp' 2>/dev/null | wc -l)
      pictures=$((pictures + count))
      if [ "$oldStatus" != "$newStatus" ] || [ "$count" -eq 0 ] ||
        ! diff -rq "$work/old" "$work/new" >/dev/null; then
        echo "differs: $(basename "$movie") --screen-bits $bits --mode $mode" \
          "(status $oldStatus/$newStatus, $count pictures)"
        differing=$((differing + 1))
      fi
    done
  done
done
echo "$runs runs, $pictures pictures compared, $differing runs differ"
[ "$differing" -eq 0 ]
