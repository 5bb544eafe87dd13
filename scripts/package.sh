#!/usr/bin/env bash
# Builds the Debian package pelmora_<version>_<arch>.deb (cpack -G DEB) in build-package/, or
# in the folder given, from a release build of the programs alone. Installs what is missing
# first, as the other scripts do.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=${1:-build-package}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPELMORA_TESTS=OFF -DPELMORA_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
(cd "$dir" && cpack -G DEB)
ls "$dir"/pelmora_*.deb
