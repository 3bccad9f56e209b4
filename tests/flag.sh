#!/bin/sh
# The hardening flags: with no flags of the builder's, the project adds each
# once; where the builder's flags set one otherwise, the builder's stands
# alone, and where they name it too, it appears once.
set -eu
cmake=$1 sorgenti=$2
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
n=0
# Each case: the builder's compile flags, link flags, then each flag with the
# number of times that carrello's compile line (its link line, for -Wl,)
# must hold it.
while IFS='|' read -r cxxflags ldflags attesi; do
    n=$((n + 1))
    CXXFLAGS=$cxxflags LDFLAGS=$ldflags "$cmake" -S "$sorgenti" -B "$lavoro/$n" -G "Unix Makefiles" \
        -DBUILD_TESTING=OFF >/dev/null
    for atteso in $attesi; do
        flag=${atteso%=*} volte=${atteso##*=} riga=flags.make
        case $flag in -Wl,*) riga=link.txt ;; esac
        trovate=$(tr ' ' '\n' <"$lavoro/$n/CMakeFiles/carrello.dir/$riga" | grep -cxF -e "$flag" -e "-D$flag" || true)
        if [ "$trovate" != "$volte" ]; then
            echo "CXXFLAGS='$cxxflags' LDFLAGS='$ldflags': $flag $trovate times, not $volte"
            exit 1
        fi
    done
done <<'CASI'
||-fstack-protector-strong=1 _FORTIFY_SOURCE=2=1 -Wl,-z,relro=1 -Wl,-z,now=1
-fstack-protector-strong -D_FORTIFY_SOURCE=2|-Wl,-z,relro -Wl,-z,now|-fstack-protector-strong=1 _FORTIFY_SOURCE=2=1 -Wl,-z,relro=1 -Wl,-z,now=1
-fno-stack-protector -D_FORTIFY_SOURCE=3|-Wl,-z,norelro -Wl,-z,lazy|-fstack-protector-strong=0 _FORTIFY_SOURCE=2=0 -D_FORTIFY_SOURCE=3=1 -Wl,-z,relro=0 -Wl,-z,now=0 -Wl,-z,lazy=1
CASI
echo "hardening flags: the project's own where the builder gives none, else the builder's alone"
