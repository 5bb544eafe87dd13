#!/usr/bin/env bash
# `pelmora-tool convert` of a FILM movie of about 100 MB into AVI against ffmpeg copying the
# same pictures and writing the sound as 16-bit PCM into AVI. Each run is timed whole (wall
# clock) RUNS times, the two alternating, every run on a folder without its earlier output and
# after a `sync`, so that neither pays for the other's write-back; the medians make the ratio
# ours / ffmpeg's. Ours ends with the fsync that keeps the file safe, ffmpeg's with none.
# REF_TOOL=PATH times another build's pelmora-tool in the same rounds (a "before" column).
# Where strace is installed, the write calls of one run of each are counted too.
#
#   bench/film_convert.sh [BUILD_DIR]      default: build-bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${RUNS:-9}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMORA_GUI=OFF >/dev/null
fi
cmake --build "$build" -j 5 --target pelmora-tool pelmora-bench-film >/dev/null 2>&1 ||
  { echo "film_convert.sh: the build in $build failed" >&2; exit 1; }
tool=$build/pelmora-tool
work=$(mktemp -d "${TMPDIR:-/tmp}/film_convert.XXXXXX")
trap 'rm -rf "$work"' EXIT
# 640 x 480 Cinepak at 15 frames a second and a mono 22050 Hz tone: 6.5 minutes are 102 MB.
"$build/bench/pelmora-bench-film" "$work/film.cpk" 640 480 390 1
echo "FILM: $(stat -c %s "$work/film.cpk") bytes"

# Milliseconds that "$@" takes.
elapsed() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -n | awk '{ v[NR] = $1 } END { print v[1] "-" v[NR] }'; }
fresh() { rm -f "$work"/out.avi; sync; }

ours() { "$tool" convert "$work/film.cpk" "$work/out.avi" --quiet; }
reference() { "$REF_TOOL" convert "$work/film.cpk" "$work/out.avi" --quiet; }
theirs() { ffmpeg -v error -y -i "$work/film.cpk" -c:v copy -c:a pcm_s16le "$work/out.avi"; }

# The file is read once first, so that every run finds it in the page cache.
cat "$work/film.cpk" >/dev/null
a=() b=() r=()
for _ in $(seq "$runs"); do
  fresh; a+=("$(elapsed ours)")
  fresh; b+=("$(elapsed theirs)")
  if [ -n "${REF_TOOL:-}" ]; then fresh; r+=("$(elapsed reference)"); fi
done
ma=$(printf '%s\n' "${a[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
echo "pelmora-tool: median $ma ms ($(printf '%s\n' "${a[@]}" | spread))"
echo "ffmpeg:       median $mb ms ($(printf '%s\n' "${b[@]}" | spread))"
if [ -n "${REF_TOOL:-}" ]; then
  echo "REF_TOOL:     median $(printf '%s\n' "${r[@]}" | median) ms ($(printf '%s\n' "${r[@]}" | spread))"
fi
awk -v a="$ma" -v b="$mb" 'BEGIN {
  r = a / b
  printf "ours / ffmpeg: %.2f  goal <= 1.3: %s\n", r, r <= 1.3 ? "met" : "NOT met"
}'

if command -v strace >/dev/null; then
  calls() { strace -f -c -e trace=write,pwrite64,fsync,sync_file_range "$@" 2>&1 >/dev/null |
    awk '$NF ~ /^(write|pwrite64|fsync|sync_file_range)$/ { printf " %s %s", $NF, $4 }'; echo; }
  fresh; echo "pelmora-tool calls:$(calls "$tool" convert "$work/film.cpk" "$work/out.avi" --quiet)"
  if [ -n "${REF_TOOL:-}" ]; then
    fresh; echo "REF_TOOL calls:$(calls "$REF_TOOL" convert "$work/film.cpk" "$work/out.avi" --quiet)"
  fi
  fresh; echo "ffmpeg calls:$(calls ffmpeg -v error -y -i "$work/film.cpk" -c:v copy -c:a pcm_s16le "$work/out.avi")"
fi
