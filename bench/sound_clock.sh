#!/usr/bin/env bash
# Sound and picture over ten minutes of movie on a device whose clock runs 0.2 % fast or slow,
# simulated (the manual timer on the deadlines the engine asks for, and a paced device), with the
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
      printf "%-24s max |picture - sound| %7.1f ms, at the end %7.1f ms; p99 interval lateness %5.1f ms, intervals a tick long %.2f %%, %.1f ticks/s\n",
        name, $column["max_offset_ms"], $column["end_offset_ms"], $column["p99_late_ms"],
        100 * $column["long_intervals"], $column["ticks_per_s"]
    }'
echo "goals: |picture - sound| <= 20 ms on the steered runs; p99 lateness <= 5 ms"
