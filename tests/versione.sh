#!/bin/sh
# debian/changelog's newest entry names the version and the day that the
# build writes into --version and the manual pages.
#   tests/versione.sh CHANGELOG VERSION DAY
set -eu
changelog=$1 versione=$2 giorno=$3
prima=$(sed -n 1p "$changelog")
case $prima in
"carrello-alternaparole ($versione) "*) ;;
*) echo "$changelog begins with another version than $versione: $prima"; exit 1 ;;
esac
firma=$(sed -n 's/^ -- .*>  //p' "$changelog" | sed -n 1p)
data=$(LC_ALL=C date -u -d "$firma" +%Y-%m-%d)
[ "$data" = "$giorno" ] || { echo "$changelog dates $versione $data, the build $giorno"; exit 1; }
echo "$changelog: $versione of $giorno, as the build"
