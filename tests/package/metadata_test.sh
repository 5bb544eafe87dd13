#!/usr/bin/env bash
# The installed program's desktop metadata, checked by the desktop's own validators: the
# desktop entry, the MIME package (its content rules recognise renamed movies), the AppStream
# metainfo and the man pages; and the lists of types and the version agree everywhere.
#   metadata_test.sh SOURCE_DIR VERSION
set -uo pipefail
source_dir=$1
version=$2
res=$source_dir/res

missing=()
for tool in desktop-file-validate appstreamcli xmllint update-mime-database gio groff; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "metadata test skipped: ${missing[*]} missing (scripts/install-deps.sh installs them)"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

desktop=$res/desktop/pelmora.desktop
mime=$res/desktop/pelmora-mime.xml
metainfo=$res/desktop/org.pelmora.player.metainfo.xml
thumbnailer=$res/desktop/pelmora.thumbnailer

out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli: $out"
# Debian ships no schema of shared-mime-info; where one is installed, it is used.
schema_args=()
for schema in /usr/share/shared-mime-info/shared-mime-info.xsd /usr/share/mime/shared-mime-info.xsd; do
  [ -f "$schema" ] && schema_args=(--schema "$schema") && break
done
out=$(xmllint --noout "${schema_args[@]}" "$mime" 2>&1) || fail "xmllint: $out"
for page in "$res"/man/*.1; do
  out=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1) && [ -z "$out" ] || fail "groff $page: $out"
  grep -q "^\.TH .*\"Pelmora $version\"" "$page" || fail "$page does not name version $version"
done
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

# The types the MIME package defines are the ones the desktop entry opens (with the desktop's
# AVI type) and the thumbnailer makes pictures of.
types=$(grep -o 'mime-type type="[^"]*"' "$mime" | sed 's/.*type="\(.*\)"/\1/' | sort)
entry_types() { grep "^MimeType=" "$1" | cut -d= -f2 | tr ';' '\n' | sed '/^$/d' | sort; }
[ "$(entry_types "$desktop")" = "$(printf '%s\nvideo/x-msvideo\n' "$types" | sort)" ] ||
  fail "the desktop entry's MimeType differs from the MIME package"
[ "$(entry_types "$thumbnailer")" = "$types" ] ||
  fail "the thumbnailer's MimeType differs from the MIME package"

# The content rules at work: a movie is recognised by its first bytes whatever its name, and
# by its extension in either case.
mkdir -p "$scratch/share/mime/packages" "$scratch/files"
cp "$mime" "$scratch/share/mime/packages/pelmora.xml"
out=$(XDG_DATA_DIRS=$scratch/share update-mime-database "$scratch/share/mime" 2>&1) &&
  [ -z "$out" ] || fail "update-mime-database: $out"
while read -r name bytes type; do
  printf "$bytes" >"$scratch/files/$name"
  got=$(XDG_DATA_HOME=$scratch/share XDG_DATA_DIRS=$scratch/share:/usr/share \
    gio info -a standard::content-type "$scratch/files/$name" | sed -n 's/.*content-type: //p')
  [ "$got" = "$type" ] || fail "$name ($bytes) is $got, not $type"
done <<'CASES'
renamed.dat SiV\x00\x01 video/x-pelmora-siv
clip.bin SjV\x00\x01 video/x-pelmora-sjv
noextension VPK\x00\x01 video/x-pelmora-vpk
movie.data XVD\x00\x01 video/x-pelmora-xvd
opening.mov2 FILM\x00\x00\x00\x10 video/x-pelmora-film
OPENING.VDT \x00\x00\x00\x00 video/x-pelmora-vdt
opening.svx \x00\x00\x00\x00 video/x-pelmora-svx
ENDING.CPK \x00\x00\x00\x00 video/x-pelmora-cpk
CASES

[ "$failures" -eq 0 ] && echo "desktop metadata: all validators pass"
exit $((failures > 0))
