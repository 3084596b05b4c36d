#!/usr/bin/env bash
# The example programs under valgrind: no invalid access and no definite leak. Skipped (77)
# where valgrind is not installed.
set -euo pipefail
kelm=$(readlink -f "$1")
examples=$(readlink -f "$2")
command -v valgrind >/dev/null || { echo "valgrind not installed: skipped"; exit 77; }
work=$(mktemp -d /tmp/kelm-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT
bash "$(dirname "$(readlink -f "$0")")"/../examples.sh "$work" "$examples"
cd "$work"
for src in *.ASM; do
    name=${src%.ASM}
    for flags in "-L" ""; do
        echo "== valgrind kelm $flags $name"
        SOURCE_DATE_EPOCH=0 valgrind -q --leak-check=full --errors-for-leak-kinds=definite \
            --error-exitcode=99 "$kelm" $flags "$name" >/dev/null
    done
done
echo "valgrind: clean"
