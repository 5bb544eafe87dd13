#!/usr/bin/env bash
# Installs what is missing, builds Pelmora and starts it with the given files and switches.
# With no file it plays the bundled demo movie.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what it starts: the program and the demo movie (./test.sh builds the rest).
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target pelmora pelmora-demo
if [ $# -eq 0 ] && [ -f build/demo/demo.cpk ]; then
  set -- /play build/demo/demo.cpk
fi
exec build/src/app/pelmora "$@"
