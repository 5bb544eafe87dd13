#!/usr/bin/env bash
# Builds pelmora_bench in Release, runs it with repetitions and prints each goal as a ratio of
# medians measured in the same run (CPU time per iteration; higher is better):
#   FILM/AVI pipeline against decode + one swscale pass into the same DIB format, and against
#   libavcodec decode alone, per kind and screen depth;
#   ConvertPicture against memcpy of the same output bytes, per screen depth and size.
#
#   bench/run.sh [BUILD_DIR] [extra google-benchmark flags...]
#
# BUILD_DIR defaults to build-bench. The machine may be shared: the medians of
# --benchmark_repetitions runs (5 unless given) keep the ratios steady.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMORA_GUI=OFF >/dev/null
cmake --build "$build" -j 6 --target pelmora_bench >/dev/null
json=$build/bench-results.json
"$build/bench/pelmora_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json "$@" >/dev/null
python3 "$root/bench/ratios.py" "$json"
