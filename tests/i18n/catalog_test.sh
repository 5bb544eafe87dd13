#!/usr/bin/env bash
# The message catalogs against the sources: every text the sources wrap (Tr, TrNoop) has a
# translated entry in po/en.po, every entry there is a text of the sources (or says it is
# pending, for a text another change brings), the template po/pelmora.pot holds the same texts,
# and msgfmt accepts the catalog with its format checks.
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

"$source_dir/scripts/update-catalog.sh" --extract "$scratch/sources.pot" || exit 1
catalog=$source_dir/po/en.po
msggrep --invert-match --comment -e '^pending:' "$catalog" -o "$scratch/settled.po"
msggrep --comment -e '^pending:' "$catalog" -o "$scratch/pending.po"

# Untranslated or fuzzy entries count as missing here.
msgcmp "$scratch/settled.po" "$scratch/sources.pot" ||
  fail "texts of the sources without a translation in po/en.po (above)"
msgcmp --use-untranslated --use-fuzzy "$scratch/sources.pot" "$scratch/settled.po" ||
  fail "entries of po/en.po that no source text has (above); mark a text still to come 'pending:'"
if [ -s "$scratch/pending.po" ] &&
  msgcomm --more-than=1 --omit-header "$scratch/pending.po" "$scratch/sources.pot" | grep -q .; then
  fail "pending entries whose texts are in the sources now: drop their 'pending:' comment"
fi
msgcmp --use-untranslated "$source_dir/po/pelmora.pot" "$scratch/sources.pot" &&
  msgcmp --use-untranslated "$scratch/sources.pot" "$source_dir/po/pelmora.pot" ||
  fail "po/pelmora.pot is out of date: run scripts/update-catalog.sh"
msgfmt --check -o /dev/null "$catalog" || fail "msgfmt refuses po/en.po"

# A Japanese text that the window shows without Tr or TrNoop stays Japanese under every locale.
# (The core's texts outside src/base and src/playback go to stderr, the tool and the tests.)
unwrapped=$(cd "$source_dir" && find src/wx src/frame src/ui src/app src/base src/playback \
  -name '*.cpp' -o -name '*.h' | LC_ALL=C sort | xargs perl -CSD -ne '
    s{//.*$}{};
    while (/(\w*\(?)\s*"((?:[^"\\]|\\.)*)"/g) {
      my ($before, $text) = ($1, $2);
      print "$ARGV:$.: \"$text\"\n" if $text =~ /[\x{3040}-\x{9FFF}\x{FF61}-\x{FF9F}]/ && $before !~ /^(Tr|TrNoop)\($/;
    }
    close ARGV if eof;')
[ -z "$unwrapped" ] || fail "Japanese texts without Tr or TrNoop:
$unwrapped"
exit $status
