#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, its fields and documents as Debian
# wants them (lintian finds nothing, where it is installed), unpacked into a scratch root, and
# run from there. The installed tool reads a movie, the installed thumbnailer entry makes a
# picture, the installed program finds its installed help page, opens the demo movie in a
# window of the class its desktop entry names, plays it and quits. Needs a display.
#   package_test.sh BUILD_DIR DEMO_MOVIE VERSION SOURCE_DIR
set -uo pipefail
build=$1
demo=$2
version=$3
source_dir=$4

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "package test skipped: dpkg-deb is missing (the package needs Debian's dpkg tools)"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb=$scratch/out/pelmora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$scratch/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for library in libavcodec libpng16 libsdl2 libwxgtk3.2; do
  grep -q "$library" <<<"$depends" || fail "Depends names no $library: $depends"
done
# Without a Japanese font every menu label is a row of boxes.
grep -qF "fonts-ipafont-gothic | fonts-noto-cjk | fonts-vlgothic" <<<"$depends" ||
  fail "Depends names no Japanese font: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = xdg-utils ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not xdg-utils"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/pelmora usr/bin/pelmora-tool usr/share/pelmora/help/index.html \
  usr/share/pelmora/help/index.en.html usr/share/locale/en/LC_MESSAGES/pelmora.mo \
  usr/share/applications/pelmora.desktop usr/share/mime/packages/pelmora.xml \
  usr/share/thumbnailers/pelmora.thumbnailer usr/share/metainfo/org.pelmora.player.metainfo.xml \
  usr/share/man/man1/pelmora.1.gz usr/share/man/man1/pelmora-tool.1.gz \
  usr/share/icons/hicolor/scalable/apps/pelmora.svg \
  usr/share/icons/hicolor/{16x16,32x32,48x48,128x128}/apps/pelmora.png \
  usr/share/doc/pelmora/copyright usr/share/doc/pelmora/changelog.gz; do
  grep -qx "\./$file" <<<"$contents" || fail "the package lacks /$file"
done

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }

doc=$root/usr/share/doc/pelmora
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$doc/copyright" || fail "the copyright file is not in the machine-readable format"
grep -qx "License: MIT" "$doc/copyright" || fail "the copyright file names no MIT licence"
grep -qF "$(sed -n 3p "$source_dir/LICENSE")" "$doc/copyright" ||
  fail "the copyright file lacks the notice of LICENSE"
changelog=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
[ "$changelog" = "$version" ] || fail "the changelog's last version is '$changelog', not $version"
if command -v lintian >/dev/null 2>&1; then
  out=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $out"
else
  echo "lintian is missing: the package's Debian checks skipped (scripts/install-deps.sh installs it)"
fi
bin=$root/usr/bin

info=$("$bin/pelmora-tool" info "$demo") || fail "the installed pelmora-tool info failed"
grep -qx "Frames: 90" <<<"$info" || fail "the installed pelmora-tool info printed: $info"

# The thumbnailer entry's own command line, as a file manager runs it.
command=$(sed -n 's/^Exec=//p' "$root/usr/share/thumbnailers/pelmora.thumbnailer")
command=${command//%i/$demo}
command=${command//%o/$scratch/thumbnail.png}
command=${command//%s/128}
# shellcheck disable=SC2086 # the entry's command is words
PATH=$bin:$PATH $command || fail "the thumbnailer's command failed: $command"
[ "$(head -c 8 "$scratch/thumbnail.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = \
  "89504e470d0a1a0a" ] || fail "the thumbnailer wrote no PNG"

help=$("$bin/pelmora" --help | sed -n 's/^Help page: //p')
[ "$help" = "$root/usr/share/pelmora/help/index.html" ] ||
  fail "the installed pelmora finds its help page at '$help'"
# The exports into Matroska, MP4 and WebM are a module the installed program must find.
module=$("$bin/pelmora" --help | sed -n 's/^Export module: //p')
installed_module=$(find "$root/usr" -name pelmora-export.so | head -1)
{ [ -n "$module" ] && [ "$module" = "$installed_module" ]; } ||
  fail "the installed pelmora finds its export module at '$module'"

wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/pelmora.desktop")
PELMORA_CONFIG_DIR=$scratch/config SDL_AUDIODRIVER=dummy "$bin/pelmora" /play /close "$demo" &
program=$!
timeout 30 xdotool search --sync --class "^$wm_class\$" >/dev/null ||
  fail "no window of class $wm_class (StartupWMClass) appeared"
status=124
for _ in $(seq 1 600); do
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"
    status=$?
    break
  fi
  sleep 0.1
done
if [ "$status" -eq 124 ]; then
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
fi
[ "$status" -eq 0 ] || fail "the installed pelmora /play /close ended with $status"
[ -f "$scratch/config/pelmora.CNF" ] || fail "the installed pelmora kept no settings"

[ "$failures" -eq 0 ] && echo "the package installs and runs: $(basename "$deb")"
exit $((failures > 0))
