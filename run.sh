#!/usr/bin/env bash
# Installs what is missing, builds Pelmora and starts it with the given files and switches.
# When no movie file is named (switches alone included) it plays the bundled demo movie.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what it starts: the program and the demo movie (./test.sh builds the rest).
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target pelmora pelmora-demo
# The program's own reading of its arguments: anything not a switch names a file; a switch
# begins with "-", or with "/" when "play" or "close" (in any case) follows, while any other
# "/..." is an absolute path.
names_a_file() {
  local argument name
  for argument in "$@"; do
    case $argument in
      -*) ;;
      /*)
        name=${argument#/}
        name=${name,,}
        [ "$name" = play ] || [ "$name" = close ] || return 0
        ;;
      *) return 0 ;;
    esac
  done
  return 1
}
if ! names_a_file "$@" && [ -f build/demo/demo.cpk ]; then
  set -- "$@" /play build/demo/demo.cpk
fi
exec build/src/app/pelmora "$@"
