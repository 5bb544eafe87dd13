#!/usr/bin/env bash
# Installs what is missing, builds Pelmora and runs the whole suite: a plain build, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer (leaks fail too), the
# playback tests under ThreadSanitizer, and a few seconds of every fuzz target. Exits non-zero
# on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
WERROR=ON

configure_and_build() {  # dir, extra cmake args... [-- targets...]
  local dir=$1; shift
  local args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S . -B "$dir" -DPELMORA_WERROR=$WERROR "${args[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
  else
    cmake --build "$dir" -j "$JOBS"
  fi
}

run_ctest() {  # dir, extra ctest args...
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 "$@")
}

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}

echo "== formatting"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
  echo "test.sh: files differ from .clang-format (run clang-format -i on them)" >&2
  exit 1
fi

echo "== plain build"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_ctest build -LE gui

# One at a time: they share one display, one pointer and one window manager.
echo "== window tests (Xvfb with a window manager)"
./scripts/with-display.sh bash -c "cd build && ctest --output-on-failure --timeout 600 -L gui"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug "-DPELMORA_SANITIZE=address;undefined" -DPELMORA_GUI=OFF
run_ctest build-asan -LE gui

echo "== ThreadSanitizer (playback)"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=thread \
  -DPELMORA_GUI=OFF -DPELMORA_BENCH=OFF -- playback_tests
run_ctest build-tsan -L playback

# The replay of every fuzz input ran above with the other tests; here each libFuzzer target
# gets a few seconds of its own (scripts/fuzz.sh SECONDS runs a real campaign).
echo "== fuzz targets (clang, libFuzzer)"
PELMORA_FUZZ_ALLOW_PENDING=1 PELMORA_FUZZ_BUILD_JOBS=$JOBS ./scripts/fuzz.sh 3

echo "== all suites passed"
