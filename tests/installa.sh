#!/bin/sh
# Installs the build into a prefix that already holds other files, runs the
# installed programs on the examples, then uninstalls and finds the prefix as
# it was. With "pacchetto", the Debian package is built and another install
# made in between, as other tests do, and the uninstall must not care.
set -eu
build=$1 sorgenti=$2 modo=${3:-}
if [ "$modo" = pacchetto ]; then
    for comando in dpkg-deb file; do
        command -v "$comando" >/dev/null || { echo "skipped: no $comando to build the package"; exit 77; }
    done
fi
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
prefisso=$lavoro/prefisso
mkdir -p "$prefisso/bin" "$prefisso/share/man/man1" "$prefisso/share/doc/altro"
for f in bin/altro share/man/man1/altro.1 share/doc/altro/copyright; do
    echo altro >"$prefisso/$f"
done
elenco() { (cd "$1" && find . -printf '%M %p\n' | LC_ALL=C sort); }
elenco "$prefisso" >"$lavoro/prima"

cmake --install "$build" --prefix "$prefisso" >/dev/null
for f in bin/carrello bin/alternaparole share/man/man1/carrello.1 share/man/man1/alternaparole.1 \
    share/doc/carrello-alternaparole/copyright share/doc/carrello-alternaparole/changelog; do
    [ -f "$prefisso/$f" ] || { echo "not installed: $f"; exit 1; }
done
"$prefisso/bin/carrello" "$sorgenti/examples/percorso.txt" | cmp - "$sorgenti/tests/attesi/percorso.txt"
"$prefisso/bin/alternaparole" "$sorgenti/examples/uno.txt" "$sorgenti/examples/due.txt" |
    cmp - "$sorgenti/tests/attesi/uno-due.txt"
echo "installed and ran from $prefisso"

if [ "$modo" = pacchetto ]; then
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$lavoro/pacchetto" >/dev/null
    cmake --install "$build" --prefix "$lavoro/altro" >/dev/null
    echo "built the package and installed into another prefix"
fi

sh "$sorgenti/pacchetto/disinstalla.sh" "$prefisso" >/dev/null
elenco "$prefisso" >"$lavoro/dopo"
if ! cmp -s "$lavoro/prima" "$lavoro/dopo"; then
    echo "the uninstall left the prefix otherwise than it found it:"
    diff "$lavoro/prima" "$lavoro/dopo" || true
    exit 1
fi
echo "uninstalled: the prefix is as it was"
