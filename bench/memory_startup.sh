#!/usr/bin/env bash
# The desktop program's memory and start-up against mpv on the same movie and display: peak RSS
# (VmHWM) while playing, the resident memory by kind of mapping (/proc/PID/smaps), and the time
# from the start to the first picture on the screen (bench/first_picture.c). Both players run
# on a private Xvfb display with SDL's disk audio driver (no sound card needed); mpv with
# --no-config --vo=x11, the output that runs under Xvfb. mpv is a benchmark peer, not a
# dependency: without it, only the program's figures are printed.
#
#   bench/memory_startup.sh [BUILD_DIR] [RUNS]      defaults: build, 7
#
# PELMORA=path measures another build of the desktop program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}

movie=$build/bench/gui_cpu.cpk
if [ -z "${PELMORA_MEMORY_ON_DISPLAY:-}" ]; then
  if [ ! -s "$movie" ]; then
    echo "writing $movie (320x224, 15 fps Cinepak, 20 s; takes a minute)" >&2
    "$build/bench/pelmora-bench-film" "$movie.tmp" 320 224 20 && mv "$movie.tmp" "$movie"
  fi
  PELMORA_MEMORY_ON_DISPLAY=1 exec "$root/scripts/with-display.sh" "$0" "$build" "$runs"
fi

pelmora=${PELMORA:-$build/src/app/pelmora}
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work HOME=$work
cc -O2 -o "$work/first_picture" "$root/bench/first_picture.c" -lX11

players=(pelmora)
command -v mpv >/dev/null 2>&1 && players+=(mpv) ||
  echo "mpv is missing: only pelmora is measured (apt-get install mpv)"
command_of() {  # NAME: sets `command` to the player's command line on the movie
  case $1 in
    pelmora) command=("$pelmora" /play "$movie") ;;
    mpv) command=(mpv --no-config --vo=x11 --ao=sdl "$movie") ;;
  esac
}

# Resident memory by kind of mapping, in MiB: Rss and Private_Dirty.
breakdown() {
  awk '
    function kind(n) {
      if (n ~ /LLVM|swrast|_dri|libGL|libEGL|libgbm|libglapi|libdrm|libz3|libsensors|libvulkan/) return "OpenGL driver"
      if (n ~ /libavformat|libswresample|gnutls|libssh|zmq|srt|bluray|crypto|libssl|rist|gme|openmpt|chromaprint|libnorm|libpgm|rabbitmq|sodium|libgmp|hogweed|nettle|p11-kit|tasn1|idn2|unistring|krb5|gssapi|com_err|keyutils|mbedcrypto|cjson|udfread|libbz2|vorbisfile|resolv/) return "libavformat and what it brings"
      if (n ~ /libavcodec|libavutil|libswscale|x26|vpx|dav1d|aom|rav1e|Svt|opus|vorbis|theora|speex|lame|twolame|webp|zvbi|snappy|soxr|codec2|gsm|shine|ilbc|openjp|jxl|libva|vdpau|OpenCL|lzma|hwy|brotli|gomp|rsvg|pixbuf|xml2|zstd|xvid|numa|lcms/) return "libavcodec and its codecs"
      if (n ~ /libwx/) return "wxWidgets"
      if (n ~ /SDL|asound|pulse|sndfile|FLAC|ogg|mpg123|samplerate|pipewire/) return "SDL and sound"
      if (n ~ /\.(ttf|otf|ttc)$|fontconfig/) return "fonts"
      if (n ~ /libstdc|libc\.so|libm\.so|libgcc|ld-linux/) return "C and C++ runtime"
      if (n ~ /\[heap\]/) return "heap (main arena)"
      if (n ~ /\[anon\]|\[stack\]/) return "anonymous (thread arenas, stacks, large blocks)"
      if (n ~ /\.so/) return "GTK 3, X and the other libraries"
      return "the program and other files"
    }
    /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; sub(/.*\//, "", name); k = kind(name); next }
    /^Rss:/ { rss[k] += $2; total += $2 }
    /^Private_Dirty:/ { dirty[k] += $2 }
    END {
      for (k in rss) printf "  %6.1f %6.1f  %s\n", rss[k] / 1024, dirty[k] / 1024, k
      printf "  %6.1f         total\n", total / 1024
    }' "$1" | sort -rn
}

for player in "${players[@]}"; do
  command_of "$player"
  "${command[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep 6
  cp "/proc/$pid/smaps" "$work/$player.smaps"
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  libraries=$(grep -o '/[^ ]*\.so[.0-9]*$' "$work/$player.smaps" | sort -u | wc -l)
  awk -v p="$player" -v h="$hwm" -v l="$libraries" 'BEGIN {
    printf "%s: peak RSS %.1f MiB, %d shared libraries mapped\n", p, h / 1024, l }'
  echo "  MiB Rss, Private_Dirty, by mapping:"
  breakdown "$work/$player.smaps"
  echo "$hwm" >"$work/$player.hwm"
done

for player in "${players[@]}"; do
  command_of "$player"
  for _ in $(seq 1 "$runs"); do "$work/first_picture" "${command[@]}"; sleep 0.3; done |
    sort -n >"$work/$player.start"
  awk -v p="$player" '{ v[NR] = $1 } END {
    printf "%s: start-up to the first picture, median %.3f s (%.3f-%.3f, %d runs)\n",
      p, v[int((NR + 1) / 2)], v[1], v[NR], NR }' "$work/$player.start"
done

if [ -f "$work/mpv.hwm" ]; then
  awk -v p="$(cat "$work/pelmora.hwm")" -v m="$(cat "$work/mpv.hwm")" 'BEGIN {
    printf "peak RSS: %.2fx mpv (goal <= 1.0x)\n", p / m }'
  p=$(awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' "$work/pelmora.start")
  m=$(awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' "$work/mpv.start")
  awk -v p="$p" -v m="$m" 'BEGIN { printf "start-up to the first picture: %.2fx mpv (goal <= 1.0x)\n", p / m }'
fi
