#!/usr/bin/env bash
# Plays the same movies in two builds of the desktop program and compares what their display
# windows show, pixel by pixel: sixteen windows, the eight display modes at two zooms in each run
# (zooms 1 and 2, then 3 and 4), at every screen format. Each program runs on an Xvfb of its own
# with openbox. The movies (XVD or AVI) are played from a copy slowed down to one frame a second,
# and the program is stopped (SIGSTOP) in the middle of its third second: both programs have then
# presented the same frames, so the turning and spinning modes stand at the same step. Each
# window is read back by its id while the program stands still.
#
#   scripts/compare-screens.sh OLD_PELMORA NEW_PELMORA MOVIE...
#
#   BITS="8 15 16 24 32"   the screen formats (PELMORA_SCREEN_BITS)
#   FRAMES=0               1: windows with their caption and border, compared with them
#   KEEP=dir               keeps the screenshots there
#
# Prints one line per movie, format and zoom pair, and "differing N" at the end: the number of
# windows whose pixels are not the same. A run whose windows did not all appear counts as one.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 OLD_PELMORA NEW_PELMORA MOVIE..." >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
shift 2
bits_list=${BITS:-8 15 16 24 32}
frames=${FRAMES:-0}
work=$(mktemp -d)
keep=${KEEP:-}
xpid= wmpid= ppid_=
cleanup() {
  for p in $ppid_ $wmpid $xpid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The settings file: no auto play, no loop; the start layout's windows as "x,y,zoom,mode ...".
write_settings() {
  python3 - "$1/pelmora.CNF" "$2" "$frames" <<'PY'
import struct, sys
out, spec, frame = sys.argv[1], sys.argv[2], int(sys.argv[3])
entries = [tuple(int(v) for v in e.split(",")) for e in spec.split()]
record = bytearray(3744)
record[0:4] = b"PLMR"
# auto play, quit at the end, -, loop, start minimised, 44100 Hz, 16-bit, layout 0
struct.pack_into("<8i", record, 52, 0, 0, 0, 0, 0, 2, 1, 0)
struct.pack_into("<2i", record, 84, 3900, 1900)  # the main window, out of the way
struct.pack_into("<8i", record, 92, len(entries), 1, 1, 1, 1, 1, 1, 1)
for n in range(8):
    for i in range(16):
        x, y, zoom, mode = entries[i] if n == 0 and i < len(entries) else (20 * i, 20 * i, 1, 0)
        struct.pack_into("<5i", record, 128 + 448 * n + 28 * i, x, y, zoom, mode, frame)
open(out, "wb").write(record)
PY
}

# Two rows of eight windows, one row per zoom, apart by more than a window and its caption.
layout() {  # WIDTH HEIGHT ZOOM_A ZOOM_B
  local spec="" k zoom row
  for k in $(seq 0 15); do
    row=$((k / 8)) zoom=$([ $((k / 8)) = 0 ] && echo "$3" || echo "$4")
    spec="$spec $((10 + (k % 8) * ($1 * 4 + 20))),$((10 + row * ($2 * 4 + 60))),$zoom,$((k % 8))"
  done
  echo "$spec"
}

start_x() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xpid=$!
  for _ in $(seq 1 400); do
    [ -s "$work/display" ] && break
    sleep 0.025
  done
  export DISPLAY=:$(cat "$work/display")
  openbox --sm-disable >/dev/null 2>&1 &
  wmpid=$!
  for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
    sleep 0.05
  done
}
stop_x() {
  for p in $wmpid $xpid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  wmpid= xpid=
}

# A copy of MOVIE that shows one frame a second.
slow_copy() {  # MOVIE OUT
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
if data[:3] == b"XVD":
    time_base = struct.unpack_from(">i", data, 168)[0]
    struct.pack_into(">i", data, 172, time_base)
elif data[:4] == b"RIFF" and data[8:12] == b"AVI ":
    avih = data.find(b"avih")
    struct.pack_into("<I", data, avih + 8, 1000000)
    at = 0
    while (at := data.find(b"strh", at + 1)) > 0:
        if data[at + 8:at + 12] == b"vids":
            struct.pack_into("<II", data, at + 8 + 20, 1, 1)
else:
    sys.exit("only XVD and AVI movies can be slowed down: " + sys.argv[1])
open(sys.argv[2], "wb").write(data)
PY
}

window_id() { xdotool search --name "^$1-pelmora\$" 2>/dev/null | head -1; }

# Plays MOVIE in PROGRAM and writes the sixteen windows' pixels to OUT/1.png ... OUT/16.png.
shoot() {  # PROGRAM MOVIE BITS SPEC SECONDS OUT SCREEN
  local cfg=$work/cfg
  rm -rf "$cfg" && mkdir -p "$cfg" "$6"
  write_settings "$cfg" "$4"
  start_x "$7"
  PELMORA_CONFIG_DIR=$cfg PELMORA_SCREEN_BITS=$3 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$1" /play "$2" >/dev/null 2>&1 &
  ppid_=$!
  for _ in $(seq 1 200); do
    [ -n "$(window_id 16)" ] && break
    sleep 0.05
  done
  sleep "$5"
  kill -STOP "$ppid_"
  local i id
  for i in $(seq 1 16); do
    id=$(window_id "$i")
    [ -n "$id" ] && import -window "$id" "$6/$i.png" 2>/dev/null || true
  done
  kill -CONT "$ppid_" 2>/dev/null || true
  kill "$ppid_" 2>/dev/null || true
  wait "$ppid_" 2>/dev/null || true
  ppid_=
  stop_x
}

tool=$(dirname "$old")/../../pelmora-tool
[ -x "$tool" ] || tool=$(command -v pelmora-tool || true)
differing=0
for original in "$@"; do
  movie=$work/$(basename "$original")
  slow_copy "$original" "$movie"
  size=$("$tool" info "$movie" | awk '/Image Size/ { print $3 }')
  w=${size%x*} h=${size#*x}
  # A widened movie shows four pixels as five.
  w=$((w * 5 / 4 + 1))
  seconds=2.5
  screen="$((10 + 8 * (w * 4 + 20)))x$((20 + 2 * (h * 4 + 60)))x24"
  for bits in $bits_list; do
    for zooms in "1 2" "3 4"; do
      spec=$(layout "$w" "$h" $zooms)
      name="$(basename "$movie") bits $bits zooms ${zooms/ /,}"
      shoot "$old" "$movie" "$bits" "$spec" "$seconds" "$work/old" "$screen"
      shoot "$new" "$movie" "$bits" "$spec" "$seconds" "$work/new" "$screen"
      bad=0
      for i in $(seq 1 16); do
        if [ ! -s "$work/old/$i.png" ] || [ ! -s "$work/new/$i.png" ]; then
          bad=$((bad + 1))
          continue
        fi
        n=$(compare -metric AE "$work/old/$i.png" "$work/new/$i.png" null: 2>&1 || true)
        [ "$n" = 0 ] || bad=$((bad + 1))
      done
      if [ -n "$keep" ]; then
        dest="$keep/$(basename "$movie")-$bits-${zooms/ /}"
        mkdir -p "$dest" && cp -r "$work/old" "$work/new" "$dest/"
      fi
      rm -rf "$work/old" "$work/new"
      echo "$name: $bad of 16 windows differ"
      differing=$((differing + bad))
    done
  done
done
echo "differing $differing"
