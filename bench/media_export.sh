#!/usr/bin/env bash
# The export into Matroska/FFV1 and MP4/x264 against ffmpeg encoding the same pictures and
# sound, read from the uncompressed AVI that `pelmora-tool convert` writes, into the same
# codecs with the same settings. Each run is timed whole (wall clock) RUNS times, alternating;
# the medians make the ratio ours / ffmpeg's.
#
#   bench/media_export.sh [BUILD_DIR] [SECONDS]      defaults: build-bench, 20 s of movie
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
seconds=${2:-20}
runs=${RUNS:-5}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMORA_GUI=OFF >/dev/null
fi
cmake --build "$build" -j 6 --target pelmora-tool pelmora-bench-movies >/dev/null 2>&1 ||
  { echo "media_export.sh: the build in $build failed" >&2; exit 1; }
tool=$build/pelmora-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/pelmora-bench-movies" "$work" "$seconds"

# Milliseconds that "$@" takes.
elapsed() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The settings the export uses: FFV1 level 3 in 4 sliced, checksummed slices, every picture a
# key frame, RGB; FLAC. x264 at CRF 18, preset medium, 4:2:0; AAC at 96 kb/s a channel.
ffv1=(-c:v ffv1 -level 3 -slices 4 -slicecrc 1 -g 1 -pix_fmt bgr0 -c:a flac)
x264=(-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -c:a aac -b:a 192k)

echo "movie        format  pelmora-tool (ms)  ffmpeg (ms)  ratio  goal <= 1.1"
for movie in "$work"/bench.vdt "$work"/bench.xvd; do
  "$tool" convert "$movie" "$work/in.avi" --quiet
  for format in mkv mp4; do
    if [ "$format" = mkv ]; then settings=("${ffv1[@]}"); else settings=("${x264[@]}"); fi
    ours=() theirs=()
    for _ in $(seq "$runs"); do
      ours+=("$(elapsed "$tool" convert "$movie" "$work/ours.$format" --quiet)")
      theirs+=("$(elapsed ffmpeg -y -i "$work/in.avi" "${settings[@]}" "$work/theirs.$format")")
    done
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    awk -v m="$(basename "$movie")" -v f="$format" -v a="$a" -v b="$b" 'BEGIN {
      r = a / b
      printf "%-12s %-7s %17d  %11d  %5.2f  %s\n", m, f, a, b, r, r <= 1.1 ? "met" : "NOT met"
    }'
  done
done
