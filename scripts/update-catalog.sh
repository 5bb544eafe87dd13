#!/usr/bin/env bash
# Extracts the window's texts (the arguments of Tr and TrNoop) into po/pelmora.pot, after a
# text was added, changed or removed in the sources; then tests/i18n/catalog_test.sh names the
# entries po/en.po lacks or has too many. The catalog is edited by hand: msgmerge would make
# obsolete the entries whose texts are still to come (those with a "pending:" comment).
# With --extract FILE it writes the template to FILE instead.
set -euo pipefail
cd "$(dirname "$0")/.."

extract_texts() {
  find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrNoop \
      --sort-by-file --add-location=file --package-name=pelmora \
      --msgid-bugs-address=' ' --files-from=- -o "$1"
}

if [ "${1:-}" = "--extract" ]; then
  extract_texts "$2"
  exit 0
fi
extract_texts po/pelmora.pot
