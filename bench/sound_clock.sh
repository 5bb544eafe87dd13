#!/usr/bin/env bash
# Sound and picture over ten minutes of movie on a device whose clock runs 0.2 % fast or slow,
# with AVIs whose sound chunks are shorter than a tick and a timing correction set for a fast
# card, simulated (the manual timer on the deadlines the engine asks for, and a paced device), with the
# timer alone and the timer kept to its period for comparison.
#
#   bench/sound_clock.sh [BUILD_DIR]      default: build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$build/bench/pelmora_bench" --benchmark_filter='^SoundClock/' --benchmark_format=csv 2>/dev/null |
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i } next }
    {
      name = $1; gsub(/"/, "", name); sub(/^SoundClock\//, "", name); sub(/\/iterations:1$/, "", name)
      printf "%-28s max |clock - sound| %7.1f ms, at the end %7.1f ms, |frame - sound| %7.1f ms; p99 interval lateness %5.1f ms, intervals a tick long %.2f %%, %.1f ticks/s; gaps %d, unplayed %.0f ms\n",
        name, $column["max_offset_ms"], $column["end_offset_ms"], $column["picture_ms"], $column["p99_late_ms"],
        100 * $column["long_intervals"], $column["ticks_per_s"], $column["gaps"], $column["unplayed_ms"]
    }'
echo "goals: |clock - sound| <= 20 ms on the steered runs, |frame - sound| too on the asked deadlines (c50 as well); p99 lateness <= 5 ms; gaps 0"
