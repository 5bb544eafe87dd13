#!/usr/bin/env bash
# The desktop program's cost of playing a movie where the user pays it: its own CPU and the X
# server's, against ffplay and mpv on the same file. Every case runs on a fresh Xvfb of its own,
# so the server's CPU (utime + stime of /proc/XVFB_PID/stat) belongs to that case alone; the
# players' sound goes to devices that keep real-time pace without a sound card (SDL's disk driver
# into /dev/null, mpv's null output).
#
#   bench/gui_cpu.sh [BUILD_DIR] [RUNS]      defaults: build, 3 (or RUNS=)
#
#   CASES="z1 z4 w16 ffplay mpv startup late16 stopped"   the default: all of them
#     z1       one display window at zoom 1            (CPU, X server CPU, peak RSS)
#     z4       one display window at zoom 4
#     w16      16 windows at zoom 2, the 8 display modes twice
#     ffplay   ffplay -autoexit
#     mpv      mpv --no-config --vo=x11 --ao=null
#     startup  exec to the first picture on screen, pelmora and mpv, and the intervals between
#              the pictures shown in the first seconds
#     late16   the intervals between the pictures of the first of 16 windows
#     stopped  the window thread's wake-ups while a movie is open and stopped
#   PELMORA=path       the desktop program under test (default BUILD_DIR/src/app/pelmora)
#   PELMORA_REF=path   a reference build, run in the same runs next to each pelmora case
#   WATCH=seconds      how long startup and late16 watch the pictures (5 and 8)
#   MPV_VO=name        mpv's video output (x11)
#
# The program's settings and layouts come from a private settings folder (PELMORA_CONFIG_DIR)
# written for each case. mpv is a peer to measure against, not something Pelmora needs: the
# script installs it when it is missing and it runs as root, and otherwise says how.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-${2:-3}}
cases=${CASES:-z1 z4 w16 ffplay mpv startup late16 stopped}
pelmora=${PELMORA:-$build/src/app/pelmora}
reference=${PELMORA_REF:-}
movie=$build/bench/gui_cpu.cpk
seconds=20            # the movie's length
steady_from=4 steady_to=16
hz=$(getconf CLK_TCK)

has_case() { [[ " $cases " == *" $1 "* ]]; }

if [ ! -s "$movie" ]; then
  echo "writing $movie (320x224, 15 fps Cinepak, 20 s; takes a minute)" >&2
  "$build/bench/pelmora-bench-film" "$movie.tmp" 320 224 "$seconds" && mv "$movie.tmp" "$movie"
fi
if { has_case mpv || has_case startup; } && ! command -v mpv >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing mpv, the player to compare with (not a dependency of Pelmora)" >&2
    if command -v flock >/dev/null; then
      flock /tmp/apt.lock apt-get install -y -qq mpv >&2
    else
      apt-get install -y -qq mpv >&2
    fi
  else
    echo "mpv is missing: install it (sudo apt-get install -y mpv) to compare with it; its cases are left out" >&2
  fi
fi
have_mpv=0
command -v mpv >/dev/null && have_mpv=1
# mpv's default output (gpu, OpenGL) finds no usable context on Xvfb and plays no picture; x11
# is its software scaler into a shared-memory image, the output it has for a screen like this.
mpv_command=(mpv --no-config --no-terminal "--vo=${MPV_VO:-x11}" --ao=null --geometry=+40+40 "$movie")

work=$(mktemp -d)
xpid=
cleanup() {
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The helper that runs a player and reports its CPU to the microsecond, and that watches the
# screen for the first picture and the pictures after it.
helper=$work/picture_watch
cat >"$work/picture_watch.c" <<'CSOURCE'
// Two helpers of gui_cpu.sh in one program.
//   picture_watch run PIDFILE -- COMMAND...
// runs the player, writes its process id to PIDFILE and prints "cpu USER SYSTEM" in seconds
// when it ends (all its threads, to the microsecond: the shell's `times` counts its other
// children as well).
//
// Otherwise it starts a player and watches a rectangle of the screen: the time from the exec to the first
// picture there (the rectangle no longer one flat colour, as an empty window is), then every
// change of the rectangle for WATCH seconds, then stops the player.
//   picture_watch X Y W H WATCH PERIOD_MS -- COMMAND...
// Prints: "first S", "late AT_S MS" for each interval longer than 1.5 periods (AT_S counted from
// the first picture), and "intervals N max MS p99 MS over1.5 K" (K of those intervals).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int CompareDoubles(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static int Run(int argc, char** argv) {
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: %s run PIDFILE -- COMMAND...\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    FILE* file = fopen(argv[2], "w");
    if (file) {
        fprintf(file, "%d\n", (int)child);
        fclose(file);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return 1;
    printf("cpu %.6f %.6f\n", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
           usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "run") == 0) return Run(argc, argv);
    if (argc < 9 || strcmp(argv[7], "--") != 0) {
        fprintf(stderr, "usage: %s X Y W H WATCH PERIOD_MS -- COMMAND...\n", argv[0]);
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const unsigned w = (unsigned)atoi(argv[3]), h = (unsigned)atoi(argv[4]);
    const double watch = atof(argv[5]), period = atof(argv[6]) / 1000.0;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "picture_watch: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Through shared memory the server copies the rectangle into our memory without sending it
    // over the socket, so watching costs the server little next to what the players make it do.
    XShmSegmentInfo segment;
    XImage* shared = NULL;
    if (XShmQueryExtension(display)) {
        const int screen = DefaultScreen(display);
        shared = XShmCreateImage(display, DefaultVisual(display, screen),
                                 (unsigned)DefaultDepth(display, screen), ZPixmap, NULL, &segment, w, h);
        segment.shmid = shmget(IPC_PRIVATE, (size_t)shared->bytes_per_line * h, IPC_CREAT | 0600);
        segment.shmaddr = shared->data = shmat(segment.shmid, NULL, 0);
        segment.readOnly = False;
        XShmAttach(display, &segment);
        XSync(display, False);
        shmctl(segment.shmid, IPC_RMID, NULL);
    }
    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[8], argv + 8);
        _exit(127);
    }
    size_t bytes = 0;
    char* previous = NULL;
    double first = -1, last = 0;
    size_t count = 0, capacity = 4096;
    double* intervals = malloc(capacity * sizeof(double));
    const struct timespec pause = {0, 2000000};
    for (;;) {
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "picture_watch: the player ended\n");
            break;
        }
        XImage* image = shared;
        if (shared) {
            if (!XShmGetImage(display, root, shared, x, y, AllPlanes)) image = NULL;
        } else {
            image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
        }
        const double now = Now();
        if (image) {
            const size_t size = (size_t)image->bytes_per_line * h;
            if (first < 0) {
                const unsigned long p0 = XGetPixel(image, 0, 0);
                int flat = 1;
                for (unsigned j = 0; j < h && flat; j += 4)
                    for (unsigned i = 0; i < w && flat; i += 4)
                        if (XGetPixel(image, (int)i, (int)j) != p0) flat = 0;
                if (!flat) {
                    first = last = now;
                    bytes = size;
                    previous = malloc(size);
                    memcpy(previous, image->data, size);
                    printf("first %.4f\n", now - start);
                    fflush(stdout);
                }
            } else if (size == bytes && memcmp(previous, image->data, size) != 0) {
                memcpy(previous, image->data, size);
                if (count == capacity) intervals = realloc(intervals, (capacity *= 2) * sizeof(double));
                intervals[count++] = now - last;
                if (now - last > 1.5 * period) printf("late %.3f %.1f\n", now - first, (now - last) * 1e3);
                last = now;
            }
            if (!shared) XDestroyImage(image);
        }
        if (first >= 0 && now - first >= watch) break;
        if (first < 0 && now - start > 30) {
            fprintf(stderr, "picture_watch: no picture within 30 s\n");
            break;
        }
        nanosleep(&pause, NULL);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    if (count > 0) {
        size_t late = 0;
        for (size_t i = 0; i < count; ++i) late += intervals[i] > 1.5 * period;
        qsort(intervals, count, sizeof(double), CompareDoubles);
        printf("intervals %zu max %.1f p99 %.1f over1.5 %zu\n", count, intervals[count - 1] * 1e3,
               intervals[(count * 99) / 100] * 1e3, late);
    }
    return first < 0;
}
CSOURCE
if ! cc -O2 -o "$helper" "$work/picture_watch.c" -lXext -lX11; then
  echo "the screen watcher needs a C compiler and the X11 headers (libx11-dev, libxext-dev)" >&2
  exit 1
fi

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export HOME=$work XDG_CONFIG_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run PELMORA_CONFIG_DIR=$work/config
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$PELMORA_CONFIG_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The screen holds 16 windows at zoom 2 (642 x 473 each with the caption) side by side, so none
# hides another, and the main window to their right; every case gets the same screen.
screen=3200x2000x24
# The display window's picture, and mpv's and ffplay's window, lie at (40, 40) (at (8, 8) with 16
# windows, at zoom 2); the watched rectangle lies inside the picture in every case and covers
# most of it: a smaller one sees some pictures of the moving gradient unchanged.
watch_rect=(60 90 280 180)
watch_rect16=(20 50 600 400)

# Writes the settings file for a case: the start layout's windows as "x,y,zoom,mode ...".
write_settings() {
  python3 - "$PELMORA_CONFIG_DIR/pelmora.CNF" "$1" <<'PY'
import struct, sys
out, spec = sys.argv[1], sys.argv[2]
entries = [tuple(int(v) for v in e.split(",")) for e in spec.split()]
record = bytearray(3744)
record[0:4] = b"PLMR"
# auto play, quit at the end, -, loop, start minimised, 44100 Hz, 16-bit, layout 0
struct.pack_into("<8i", record, 52, 0, 0, 0, 0, 0, 2, 1, 0)
struct.pack_into("<2i", record, 84, 2720, 40)  # the main window, right of the others
struct.pack_into("<8i", record, 92, len(entries), 1, 1, 1, 1, 1, 1, 1)
for n in range(8):
    for i in range(16):
        x, y, zoom, mode = entries[i] if n == 0 and i < len(entries) else (20 * i, 20 * i, 1, 0)
        struct.pack_into("<5i", record, 128 + 448 * n + 28 * i, x, y, zoom, mode, 1)
open(out, "wb").write(record)
PY
}
layout_for() {
  case $1 in
    z1) echo "40,40,1,0" ;;
    z4) echo "40,40,4,0" ;;
    w16)
      local spec="" k
      for k in $(seq 0 15); do spec="$spec $((8 + (k % 4) * 664)),$((8 + (k / 4) * 480)),2,$((k / 2))"; done
      echo "$spec" ;;
  esac
}

start_x() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xpid=$!
  local _
  for _ in $(seq 1 400); do
    [ -s "$work/display" ] && break
    sleep 0.025
  done
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}
stop_x() {
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  xpid=
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One CPU run of a player on a fresh server. Prints: the player's CPU-s over the whole run and
# over the steady part, the X server's over the same two, and the player's peak RSS in KiB
# (VmHWM near the end of playing). BREAKDOWN=file takes the smaps breakdown just after the
# steady part.
cpu_run() {
  start_x
  local x0 x1 xa xb a b hwm player whole
  x0=$(ticks "$xpid")
  rm -f "$work/pid"
  "$helper" run "$work/pid" -- "$@" >"$work/cpu" 2>/dev/null &
  local runner=$!
  sleep "$steady_from"
  player=$(cat "$work/pid")
  if [ ! -e "/proc/$player/stat" ]; then
    wait "$runner" || true
    stop_x
    echo "$1 ended before the steady part: left out" >&2
    echo failed
    return
  fi
  a=$(ticks "$player") xa=$(ticks "$xpid")
  sleep $((steady_to - steady_from))
  b=$(ticks "$player") xb=$(ticks "$xpid")
  if [ -n "${BREAKDOWN:-}" ]; then "$root/bench/rss_breakdown.sh" "$player" >"$BREAKDOWN" || true; fi
  sleep $((seconds - steady_to - 2))
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$player/status" 2>/dev/null || echo 0)
  wait "$runner" || true
  x1=$(ticks "$xpid")
  stop_x
  whole=$(awk '/^cpu/ { print $2 + $3 }' "$work/cpu")
  awk -v w="$whole" -v s=$((b - a)) -v xw=$((x1 - x0)) -v xs=$((xb - xa)) -v hz="$hz" -v m="${hwm:-0}" \
    'BEGIN { printf "%.3f %.3f %.3f %.3f %d\n", w, s / hz, xw / hz, xs / hz, m }'
}

pelmora_cpu() {  # PROGRAM CASE
  write_settings "$(layout_for "$2")"
  cpu_run "$1" /play /close "$movie"
}

# Start-up and the pictures after it: exec to the first picture in the watched rectangle, then
# each change of the rectangle for WATCH seconds.
watch_run() {  # X Y W H WATCH_SECONDS PERIOD_MS -- COMMAND...
  start_x
  local out
  out=$("$helper" "$@" 2>/dev/null || true)
  stop_x
  echo "$out" | awk '/^first/ { f = $2 } /^intervals/ { n = $2; mx = $4; p = $6; late = $8 }
    /^late/ { at = at (at == "" ? "" : ",") sprintf("%.0f@%.2fs", $3, $2) }
    END { printf "%s %s %s %s %s %s\n", f == "" ? "-" : f, n + 0, mx + 0, p + 0, late + 0, at == "" ? "-" : at }'
}

results=$work/results
: >"$results"
record() {  # CASE RUN VALUES...
  echo "$*" >>"$results"
}

labels=()   # the players' cases in order, for the tables
for c in z1 z4 w16; do
  if has_case "$c"; then
    labels+=("$c")
    if [ -n "$reference" ]; then labels+=("ref-$c"); fi
  fi
done
if has_case ffplay; then labels+=(ffplay); fi
if has_case mpv && [ "$have_mpv" = 1 ]; then labels+=(mpv); fi

for run in $(seq 1 "$runs"); do
  for label in "${labels[@]}"; do
    breakdown=
    if [ "$run" = 1 ] && [ "$label" = z1 ]; then breakdown=$work/breakdown; fi
    if [ "$run" = 1 ] && [ "$label" = ref-z1 ]; then breakdown=$work/breakdown-ref; fi
    case $label in
      ref-*) values=$(BREAKDOWN=$breakdown pelmora_cpu "$reference" "${label#ref-}") ;;
      ffplay) values=$(cpu_run ffplay -hide_banner -loglevel quiet -autoexit -left 40 -top 40 "$movie") ;;
      mpv) values=$(cpu_run "${mpv_command[@]}") ;;
      *) values=$(BREAKDOWN=$breakdown pelmora_cpu "$pelmora" "$label") ;;
    esac
    [ "$values" != failed ] || continue
    record "$label" "$run" "$values"
    read -r pw ps xw xs hwm <<<"$values"
    printf 'run %d %-8s whole run %6.3f + X %6.3f CPU-s; %d-%d s %6.3f + X %6.3f CPU-s; peak RSS %6.1f MiB\n' \
      "$run" "$label" "$pw" "$xw" "$steady_from" "$steady_to" "$ps" "$xs" "$(awk -v k="$hwm" 'BEGIN { print k / 1024 }')"
  done
  if has_case startup; then
    for who in pelmora ref mpv; do
      case $who in
        pelmora) write_settings "$(layout_for z1)"; cmd=("$pelmora" /play /close "$movie") ;;
        ref) [ -n "$reference" ] || continue; write_settings "$(layout_for z1)"; cmd=("$reference" /play /close "$movie") ;;
        mpv) [ "$have_mpv" = 1 ] || continue; cmd=("${mpv_command[@]}") ;;
      esac
      values=$(watch_run "${watch_rect[@]}" "${WATCH:-5}" 66.667 -- "${cmd[@]}")
      record "start-$who" "$run" "$values"
      read -r first n mx p99 late at <<<"$values"
      printf 'run %d start-%-7s first picture %s s; %d pictures after it, longest interval %s ms, p99 %s ms, %d over 1.5 periods (ms@s: %s)\n' \
        "$run" "$who" "$first" "$n" "$mx" "$p99" "$late" "$at"
    done
  fi
  if has_case late16; then
    for who in pelmora ref; do
      program=$pelmora
      if [ "$who" = ref ]; then
        [ -n "$reference" ] || continue
        program=$reference
      fi
      write_settings "$(layout_for w16)"
      values=$(watch_run "${watch_rect16[@]}" "${WATCH:-8}" 66.667 -- "$program" /play /close "$movie")
      record "late16-$who" "$run" "$values"
      read -r first n mx p99 late at <<<"$values"
      printf 'run %d late16-%-6s first picture %s s; %d pictures after it, longest interval %s ms, p99 %s ms, %d over 1.5 periods (ms@s: %s)\n' \
        "$run" "$who" "$first" "$n" "$mx" "$p99" "$late" "$at"
    done
  fi
done

# Medians over the runs, with the smallest and largest; ratios are the median of the runs' own
# ratios (each run's cases ran one after another, under the same load).
awk -v steady=$((steady_to - steady_from)) -v movie="$seconds" -v reference="$reference" '
  function median(v, n,   i, j, t, s) {
    for (i = 1; i <= n; ++i) s[i] = v[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    lo = s[1]; hi = s[n]
    return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
  }
  function stat(label, column,   r, n, v) {
    n = 0
    for (r = 1; r <= runs; ++r) if ((label, r) in row) { split(row[label, r], f, " "); v[++n] = f[column] }
    if (!n) return ""
    return median(v, n)
  }
  # Program + X server over the steady part (whole run when whole is set), per run.
  function cost(label, r, whole,   f) {
    split(row[label, r], f, " ")
    return whole ? f[1] + f[3] : f[2] + f[4]
  }
  function ratio(a, b, whole, kind,   r, n, v, f, g) {
    n = 0
    for (r = 1; r <= runs; ++r) {
      if (!((a, r) in row) || !((b, r) in row)) continue
      if (kind == "cpu") { x = cost(a, r, whole); y = cost(b, r, whole) }
      else { split(row[a, r], f, " "); split(row[b, r], g, " "); x = f[kind]; y = g[kind] }
      if (y > 0 && x != "-" && y != "-") v[++n] = x / y
    }
    if (!n) return ""
    mid = median(v, n)
    return sprintf("%.2fx (%.2f-%.2f)", mid, lo, hi)
  }
  function goal(text, a, b, limit, whole, kind, command,   s, m) {
    s = ratio(a, b, whole, kind)
    if (s == "") return
    m = s + 0 <= limit ? "met" : "NOT met"
    printf "  %-52s %-22s goal <= %.1fx: %s\n", text, s, limit, m
    if (command != "") printf "      %-52s CASES=\"%s\" bench/gui_cpu.sh\n", "", command
  }
  {
    label = $1; r = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); row[label, r] = $0
    if (!(label in seen)) { seen[label] = 1; order[++labels] = label }
    if (r > runs) runs = r
  }
  END {
    print ""
    printf "medians of %d runs (smallest-largest): CPU-s per s of movie, program and X server\n", runs
    printf "  %-10s %-27s %-27s %s\n", "", "playing (steady part)", "whole run", "peak RSS"
    for (i = 1; i <= labels; ++i) {
      l = order[i]
      if (l ~ /^(start|late16)-/) continue
      p = stat(l, 2) / steady; x = stat(l, 4) / steady; m = stat(l, 5) / 1024
      n = 0; for (r = 1; r <= runs; ++r) if ((l, r) in row) v[++n] = cost(l, r, 0) / steady
      c = median(v, n); clo = lo; chi = hi
      n = 0; for (r = 1; r <= runs; ++r) if ((l, r) in row) v[++n] = cost(l, r, 1) / movie
      w = median(v, n); wlo = lo; whi = hi
      printf "  %-10s %.4f + X %.4f = %.4f (%.4f-%.4f)   = %.4f (%.4f-%.4f)   %.1f MiB\n",
        l, p, x, c, clo, chi, w, wlo, whi, m
    }
    for (i = 1; i <= labels; ++i) {
      l = order[i]
      if (l !~ /^(start|late16)-/) continue
      f1 = stat(l, 1); f1lo = lo; f1hi = hi
      m3 = stat(l, 3); m3lo = lo; m3hi = hi
      m4 = stat(l, 4)
      m5 = stat(l, 5); m5lo = lo; m5hi = hi
      printf "  %-14s first picture %.3f s (%.3f-%.3f); longest interval %.1f ms (%.1f-%.1f), p99 %.1f ms, over 1.5 periods %d (%d-%d)\n",
        l, f1, f1lo, f1hi, m3, m3lo, m3hi, m4, m5, m5lo, m5hi
    }
    split("|ref-", prefix, "|")
    for (k = 1; k <= (reference == "" ? 1 : 2); ++k) {
      p = prefix[k]
      print ""
      print "goals" (p == "" ? "" : " of the reference") ", program + X server while playing (whole run in brackets):"
      goal("16 windows, zoom 2, all 8 modes / one window, zoom 1", p "w16", p "z1", 2.0, 0, "cpu", "")
      goal("  (whole run)", p "w16", p "z1", 2.0, 1, "cpu", "z1 w16")
      goal("one window, zoom 4 / zoom 1", p "z4", p "z1", 1.2, 0, "cpu", "")
      goal("  (whole run)", p "z4", p "z1", 1.2, 1, "cpu", "z1 z4")
      goal("one window / ffplay", p "z1", "ffplay", 0.5, 0, "cpu", "")
      goal("  (whole run)", p "z1", "ffplay", 0.5, 1, "cpu", "z1 ffplay")
      goal("one window / mpv", p "z1", "mpv", 0.8, 0, "cpu", "")
      goal("  (whole run)", p "z1", "mpv", 0.8, 1, "cpu", "z1 mpv")
      goal("peak RSS, one window / mpv", p "z1", "mpv", 1.0, 0, 5, "z1 mpv")
      goal("peak RSS, 16 windows / mpv", p "w16", "mpv", 1.0, 0, 5, "z1 w16 mpv")
      goal("peak RSS / ffplay (no goal; for the record)", p "z1", "ffplay", 99, 0, 5, "")
      w = (p == "" ? "pelmora" : "ref")
      goal("start-up to the first picture / mpv", "start-" w, "start-mpv", 1.0, 0, 1, "startup")
      for (j = 0; j < 2; ++j) {
        l = (j ? "late16-" : "start-") w
        n = 0; for (r = 1; r <= runs; ++r) if ((l, r) in row) { split(row[l, r], f, " "); n += f[5]; any = 1 }
        if ((l, 1) in row)
          printf "  %-52s %-22s goal 0: %s\n      %-52s CASES=\"%s\" bench/gui_cpu.sh\n", (j ? "16 windows" : "one window") ": pictures over 1.5 periods apart", n " in all runs", n ? "NOT met" : "met", "", j ? "late16" : "startup"
      }
    }
    if (reference != "") {
      print ""
      print "this build / the reference, program + X server while playing (whole run in brackets):"
      for (i = 1; i <= labels; ++i) {
        l = order[i]
        if (("ref-" l) in seen) printf "  %-10s %s  [%s]  peak RSS %s\n", l, ratio(l, "ref-" l, 0, "cpu"), ratio(l, "ref-" l, 1, "cpu"), ratio(l, "ref-" l, 0, 5)
      }
      if ("start-ref" in seen) printf "  %-10s first picture %s\n", "start-up", ratio("start-pelmora", "start-ref", 0, 1)
    }
  }' "$results"

for file in breakdown breakdown-ref; do
  if [ -s "$work/$file" ]; then
    echo
    echo "RSS by mapping of $([ "$file" = breakdown ] && echo pelmora || echo the reference), one window at zoom 1, at ${steady_to} s (MiB, private MiB):"
    cat "$work/$file"
  fi
done

# Stopped: the movie open, nothing playing. Only the window thread (the process's main thread)
# is counted; SDL's audio thread keeps its device open and is not the window's.
if has_case stopped; then
  start_x
  write_settings "$(layout_for z1)"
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
  xs0=$(ticks "$xpid")
  sleep 10
  read -r s1 t1 < <(read_thread)
  xs1=$(ticks "$xpid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_x
  echo
  awk -v s="$((s1 - s0))" -v t="$((t1 - t0))" -v x="$((xs1 - xs0))" -v hz="$hz" 'BEGIN {
    printf "stopped: window thread %.1f wake-ups/s, %.4f CPU-s/s, X server %.4f CPU-s/s (goal 0 wake-ups/s)\n",
      s / 10, t / hz / 10, x / hz / 10 }'
fi
