#!/bin/sh
# Removes what `cmake --install ... --prefix PREFIX` put under PREFIX: the
# two programs, their manual pages in English and in Italian, and the
# package's own doc folder. Other
# files, and the shared folders they stand in, stay as they are, and so does
# any file that a Debian package owns: dpkg removes those.
set -eu
[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: sh pacchetto/disinstalla.sh PREFIX" >&2; exit 1; }
[ -d "$1" ] || { echo "$1: not a folder" >&2; exit 1; }
prefisso=${1%/}
doc=$prefisso/share/doc/carrello-alternaparole

# The Debian package that owns file $1, if any. dpkg knows each file by the
# path it installed, so it is asked for the path as given and as resolved
# (/bin is /usr/bin on most systems), with its wildcards escaped.
proprietario() {
    command -v dpkg >/dev/null || return 1
    reale=$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")
    for p in "$1" "$reale"; do
        case $p in /*) ;; *) p=$(pwd -P)/$p ;; esac
        p=$(printf '%s\n' "$p" | sed 's/[][*?\\]/\\&/g')
        if chi=$(dpkg -S "$p" 2>/dev/null); then
            printf '%s\n' "${chi%%: *}"
            return 0
        fi
    done
    return 1
}

trovati=0
for f in "$prefisso/bin/carrello" "$prefisso/bin/alternaparole" \
    "$prefisso/share/man/man1/carrello.1" "$prefisso/share/man/man1/alternaparole.1" \
    "$prefisso/share/man/it/man1/carrello.1" "$prefisso/share/man/it/man1/alternaparole.1" \
    "$doc/copyright" "$doc/changelog"; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    trovati=$((trovati + 1))
    if pacchetto=$(proprietario "$f"); then
        echo "kept $f: it belongs to the Debian package $pacchetto (remove that with dpkg -r)"
        continue
    fi
    rm -f -- "$f"
    echo "removed $f"
done
[ "$trovati" -gt 0 ] || echo "nothing of carrello-alternaparole is installed under $1"
# The folders of the Italian pages go too, where they are left empty and no
# Debian package owns them: the install made them, in most prefixes.
for d in "$prefisso/share/man/it/man1" "$prefisso/share/man/it"; do
    [ -d "$d" ] && ! proprietario "$d" >/dev/null && rmdir -- "$d" 2>/dev/null &&
        echo "removed $d/" || true
done
# The doc folder is the package's alone; anything else put there stays, and
# so does the folder then.
if [ -d "$doc" ]; then
    if pacchetto=$(proprietario "$doc"); then
        echo "kept $doc/: it belongs to the Debian package $pacchetto"
    elif rmdir -- "$doc" 2>/dev/null; then
        echo "removed $doc/"
    else
        echo "kept $doc/: it holds other files"
    fi
fi
