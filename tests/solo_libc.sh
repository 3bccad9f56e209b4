#!/bin/sh
# Each program needs no shared library but the C library (and the loader
# that brings it in, which MIPS names too): no C++ runtime, no libgcc_s,
# no libm.
#   tests/solo_libc.sh PROGRAM...
set -eu
command -v readelf >/dev/null || { echo "readelf is missing: install binutils"; exit 1; }
for programma in "$@"; do
    altre=$(LC_ALL=C readelf -d "$programma" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
        grep -v -x -E 'libc\.so\.[0-9]+|(ld-linux[-_.a-z0-9]*|ld|ld64)\.so\.[0-9]+' || true)
    [ -z "$altre" ] || { echo "$programma needs $(echo $altre)"; exit 1; }
    echo "$programma: the C library alone"
done
