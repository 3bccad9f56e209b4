#!/bin/sh
# Installs the build into a temporary prefix and runs the installed programs
# on the examples.
set -eu
build=$1 sorgenti=$2
prefisso=$(mktemp -d)
trap 'rm -rf "$prefisso"' EXIT
cmake --install "$build" --prefix "$prefisso" >/dev/null
for f in bin/carrello bin/alternaparole share/man/man1/carrello.1 share/man/man1/alternaparole.1 \
    share/doc/carrello-alternaparole/copyright share/doc/carrello-alternaparole/changelog; do
    [ -f "$prefisso/$f" ] || { echo "not installed: $f"; exit 1; }
done
"$prefisso/bin/carrello" "$sorgenti/examples/percorso.txt" | cmp - "$sorgenti/tests/attesi/percorso.txt"
"$prefisso/bin/alternaparole" "$sorgenti/examples/uno.txt" "$sorgenti/examples/due.txt" |
    cmp - "$sorgenti/tests/attesi/uno-due.txt"
echo "installed and ran from $prefisso"
