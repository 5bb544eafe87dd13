#!/usr/bin/env bash
# Installs the Debian packages that Pelmora's build, its tests, its tools and its packaging use
# (cpack's library dependencies need `file`; the package test runs lintian).
# scripts/fresh-root-test.sh proves the list complete on a bare Debian root.
# Idempotent: only what is missing is installed. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git clang-format
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev libswresample-dev
  libwxgtk3.2-dev libgtk-3-dev
  libx11-dev libxext-dev
  xvfb xauth openbox xdotool x11-utils imagemagick fonts-ipafont-gothic
  ffmpeg
  libpng-dev librsvg2-bin
  dpkg-dev fakeroot file lintian desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin
  groff-base
  gettext
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
