#!/usr/bin/env bash
# The desktop program's cost of playing a movie, against ffplay on the same file and display:
# CPU seconds (user + system, all threads) per second of movie, and the ratio. Then the window
# thread's wake-ups and CPU per second while a movie is open and stopped. Both players run on a
# private Xvfb display with SDL's disk audio driver, which plays at real-time pace into
# /dev/null, so neither needs a sound card.
#
#   bench/gui_cpu.sh [BUILD_DIR] [RUNS]      defaults: build, 3
#
# PELMORA=path compares another build of the desktop program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}

if [ -z "${PELMORA_GUI_CPU_ON_DISPLAY:-}" ]; then
  movie=$build/bench/gui_cpu.cpk
  if [ ! -s "$movie" ]; then
    echo "writing $movie (320x224, 15 fps Cinepak, 20 s; takes a minute)" >&2
    "$build/bench/pelmora-bench-film" "$movie.tmp" 320 224 20 && mv "$movie.tmp" "$movie"
  fi
  PELMORA_GUI_CPU_ON_DISPLAY=1 exec "$root/scripts/with-display.sh" "$0" "$build" "$runs"
fi

movie=$build/bench/gui_cpu.cpk
pelmora=${PELMORA:-$build/src/app/pelmora}
seconds=20
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config HOME=$config

hz=$(getconf CLK_TCK)
# One run of a player: prints the CPU seconds of the whole run (start-up and shutdown
# included) and of the steady middle of the playback, from 4 s to 16 s of the movie.
measure() {
  (
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 4
    a=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep 12
    b=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    wait "$pid" || true
    # The subshell's children's times: the player's whole run (written without a fork, which
    # would not inherit them).
    times >"$config/times"
    tail -1 "$config/times" | sed 's/[ms]/ /g' |
      awk -v t=$((b - a)) -v hz="$hz" '{ printf "%.3f %.3f\n", $1 * 60 + $2 + $3 * 60 + $4, t / hz }'
  )
}

sum_p=0 sum_f=0 mid_p=0 mid_f=0
for run in $(seq 1 "$runs"); do
  read -r p pm < <(measure "$pelmora" /play /close "$movie")
  read -r f fm < <(measure ffplay -hide_banner -loglevel quiet -autoexit "$movie")
  printf 'run %d: whole run pelmora %.3f, ffplay %.3f CPU-s; from 4 s to 16 s pelmora %.3f, ffplay %.3f CPU-s\n' \
    "$run" "$p" "$f" "$pm" "$fm"
  sum_p=$(awk -v a="$sum_p" -v b="$p" 'BEGIN { print a + b }')
  sum_f=$(awk -v a="$sum_f" -v b="$f" 'BEGIN { print a + b }')
  mid_p=$(awk -v a="$mid_p" -v b="$pm" 'BEGIN { print a + b }')
  mid_f=$(awk -v a="$mid_f" -v b="$fm" 'BEGIN { print a + b }')
done
awk -v p="$sum_p" -v f="$sum_f" -v n="$runs" -v s="$seconds" 'BEGIN {
  printf "whole run: pelmora %.4f, ffplay %.4f CPU-s per s of movie: %.2fx ffplay\n",
    p / n / s, f / n / s, p / f }'
awk -v p="$mid_p" -v f="$mid_f" -v n="$runs" 'BEGIN {
  printf "playing (4-16 s): pelmora %.4f, ffplay %.4f CPU-s per s: %.2fx ffplay (goal <= 0.5x)\n",
    p / n / 12, f / n / 12, p / f }'

# Stopped: the movie open, nothing playing. Only the window thread (the process's main thread)
# is counted; SDL's audio thread keeps its device open and is not the window's.
"$pelmora" "$movie" >/dev/null 2>&1 &
pid=$!
sleep 3
read_thread() {  # prints: context switches, CPU ticks of the main thread
  local status=/proc/$pid/task/$pid
  local switches ticks
  switches=$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$status/status")
  ticks=$(awk '{ print $14 + $15 }' "$status/stat")
  echo "$switches $ticks"
}
read -r s0 t0 < <(read_thread)
sleep 10
read -r s1 t1 < <(read_thread)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
awk -v s="$((s1 - s0))" -v t="$((t1 - t0))" -v hz="$hz" 'BEGIN {
  printf "stopped: window thread %.1f wake-ups/s, %.4f CPU-s/s (goal 0 wake-ups/s)\n",
    s / 10, t / hz / 10 }'
