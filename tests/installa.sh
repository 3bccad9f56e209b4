#!/bin/sh
# Installs the build into a prefix that already holds other files, runs the
# installed programs on the examples, then uninstalls and finds the prefix as
# it was; a second uninstall finds nothing, and says so. With "dpkg", a
# stand-in for dpkg says that a Debian package owns one of the installed
# programs, and the uninstall must leave that file where it is.
set -eu
build=$1 sorgenti=$2 modo=${3:-}
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
prefisso=$lavoro/prefisso
mkdir -p "$prefisso/bin" "$prefisso/share/man/man1" "$prefisso/share/doc/altro"
for f in bin/altro share/man/man1/altro.1 share/doc/altro/copyright; do
    echo altro >"$prefisso/$f"
done
elenco() { (cd "$1" && find . -printf '%M %p\n' | LC_ALL=C sort); }
elenco "$prefisso" >"$lavoro/prima"

# cmake --install writes its list of files into the build folder: the list
# of the user's own install, if any, is put back as it was, whatever happens.
manifesto=$build/install_manifest.txt
rimetti() {
    if [ -e "$lavoro/manifesto" ]; then cp -p "$lavoro/manifesto" "$manifesto"; else rm -f "$manifesto"; fi
}
if [ -e "$manifesto" ]; then cp -p "$manifesto" "$lavoro/manifesto"; fi
trap 'rimetti; rm -rf "$lavoro"' EXIT
cmake --install "$build" --prefix "$prefisso" >/dev/null
rimetti
# A tree without debian/ has no changelog to install.
changelog=share/doc/carrello-alternaparole/changelog
[ -f "$sorgenti/debian/changelog" ] || changelog=
for f in bin/carrello bin/alternaparole share/man/man1/carrello.1 share/man/man1/alternaparole.1 \
    share/man/it/man1/carrello.1 share/man/it/man1/alternaparole.1 \
    share/doc/carrello-alternaparole/copyright $changelog; do
    [ -f "$prefisso/$f" ] || { echo "not installed: $f"; exit 1; }
done
"$prefisso/bin/carrello" "$sorgenti/examples/percorso.txt" | cmp - "$sorgenti/tests/attesi/percorso.txt"
"$prefisso/bin/alternaparole" "$sorgenti/examples/uno.txt" "$sorgenti/examples/due.txt" |
    cmp - "$sorgenti/tests/attesi/uno-due.txt"
echo "installed and ran from $prefisso"

# The stand-in answers dpkg -S as dpkg does, for the one file it owns.
posseduto=$prefisso/bin/alternaparole
if [ "$modo" = dpkg ]; then
    mkdir "$lavoro/finto"
    {
        echo '#!/bin/sh'
        echo "[ \"\$1\" = -S ] && [ \"\$2\" = '$posseduto' ] && { echo \"finto: \$2\"; exit 0; }"
        echo 'echo "dpkg-query: no path found matching pattern $2" >&2; exit 1'
    } >"$lavoro/finto/dpkg"
    chmod +x "$lavoro/finto/dpkg"
    PATH=$lavoro/finto:$PATH
fi

detto() {
    grep -qxF "$1" "$lavoro/detto" || { echo "the uninstall did not say: $1"; cat "$lavoro/detto"; exit 1; }
}
sh "$sorgenti/pacchetto/disinstalla.sh" "$prefisso" >"$lavoro/detto"
detto "removed $prefisso/bin/carrello"
if [ "$modo" = dpkg ]; then
    [ -f "$posseduto" ] || { echo "the uninstall removed a file that a Debian package owns"; exit 1; }
    detto "kept $posseduto: it belongs to the Debian package finto (remove that with dpkg -r)"
    rm "$posseduto"
fi
elenco "$prefisso" >"$lavoro/dopo"
if ! cmp -s "$lavoro/prima" "$lavoro/dopo"; then
    echo "the uninstall left the prefix otherwise than it found it:"
    diff "$lavoro/prima" "$lavoro/dopo" || true
    exit 1
fi
echo "uninstalled: the prefix is as it was"

sh "$sorgenti/pacchetto/disinstalla.sh" "$prefisso" >"$lavoro/detto"
detto "nothing of carrello-alternaparole is installed under $prefisso"
echo "a second uninstall found nothing, and said so"
