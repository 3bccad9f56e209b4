#!/bin/sh
# Removes what `cmake --install ... --prefix PREFIX` put under PREFIX: the
# two programs, their manual pages, and the package's own doc folder. Other
# files, and the shared folders they stand in, stay as they are.
set -eu
[ $# -eq 1 ] && [ -n "$1" ] || { echo "uso: sh pacchetto/disinstalla.sh PREFIX" >&2; exit 1; }
prefisso=$1
[ -d "$prefisso" ] || { echo "$prefisso: not a folder" >&2; exit 1; }
doc=$prefisso/share/doc/carrello-alternaparole
for f in "$prefisso/bin/carrello" "$prefisso/bin/alternaparole" \
    "$prefisso/share/man/man1/carrello.1" "$prefisso/share/man/man1/alternaparole.1" \
    "$doc/copyright" "$doc/changelog"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
        rm -f -- "$f"
        echo "removed $f"
    fi
done
# The doc folder is the package's alone; anything else put there stays, and
# so does the folder then.
if [ -d "$doc" ]; then
    rmdir -- "$doc" 2>/dev/null && echo "removed $doc/" || echo "kept $doc/: it holds other files"
fi
