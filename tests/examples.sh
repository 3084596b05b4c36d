#!/usr/bin/env bash
# Copies the shipped example files into the folder DEST: every file of FROM (the examples/
# folder beside this one unless given) but those a run of kelm leaves there, the images,
# listings and object files and the symbol file. After the examples have been assembled in
# place, as the README's "Try it" does, a case still gets the files of a fresh clone. The
# outputs are told by their names, as .gitignore and the install rules tell them, since a
# source tarball has no git to ask.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: examples.sh DEST [FROM]" >&2; exit 2; }
dest=$1
from=${2:-$(dirname "$(readlink -f "$0")")/../examples}
for f in "$from"/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    case "${name^^}" in
    *.BIN | *.LST | *.OBJ | KELMSYM.SYM) continue ;;
    esac
    cp "$f" "$dest"/
done
