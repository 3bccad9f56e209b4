#!/bin/sh
# po4a, run from the top folder of a copy of the tree, as a translator runs
# it after an English page changed, must find every Italian entry translated
# and none fuzzy, and make the very Italian pages that the tree holds.
#   tests/traduzione.sh SOURCES
set -eu
sorgenti=$1
command -v po4a >/dev/null && command -v msgfmt >/dev/null ||
    { echo "po4a or msgfmt is missing: install po4a"; exit 77; }
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
copia=$lavoro/albero
mkdir "$copia"
for cosa in po carrello alternaparole; do
    cp -R "$sorgenti/$cosa" "$copia/"
done
(cd "$copia" && po4a po/po4a.cfg >"$lavoro/po4a.log" 2>&1) || { cat "$lavoro/po4a.log"; exit 1; }
conti=$(LC_ALL=C msgfmt --statistics -o /dev/null "$copia/po/it.po" 2>&1)
case $conti in
*untranslated* | *fuzzy*) echo "po/it.po after po4a: $conti"; exit 1 ;;
esac
for pagina in carrello/carrello.it.1.in alternaparole/alternaparole.it.1.in; do
    cmp -s "$sorgenti/$pagina" "$copia/$pagina" ||
        { echo "$pagina is not what po4a makes from po/it.po: run po4a po/po4a.cfg"; exit 1; }
done
echo "po/it.po: $conti; the Italian pages are in step"
