#!/bin/sh
# alternaparole's unit tests, every step against the plain references, built
# for other CPUs with Debian's cross compilers and its package's flags, and
# run under qemu-user: arm64 runs the NEON and the word-at-a-time steps;
# 32-bit ARM, 64-bit POWER and big-endian s390x the vector and the
# word-at-a-time steps, and ARM and s390x again on a CPU without their
# vectors, where the program must choose the latter, as it must on armel,
# whose soft-float ABI has no NEON. The two MIPS and riscv64 run the latter
# as CPUs without cheap unaligned access run it: aligned loads, words copied
# a byte at a time. On x86-64 the 32-bit x86 build runs natively, with every
# step up to AVX2 that the CPU has. GoogleTest is built from the sources
# that libgtest-dev ships.
#   tests/altre_cpu.sh [CASE...]    by default every case below; i686 only
#                                   on x86-64
set -eu
cd "$(dirname "$0")/.."
gtest=/usr/src/googletest/googletest
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
# Each case: its name, Debian's name for the CPU, the cross compiler's
# triple, qemu's name (- runs it natively), qemu's options (+ for a blank),
# a definition for the compiler (- for none), and the compiler: GCC's, or
# clang with --target. clang enables NEON for a whole file only, so its
# armhf build has the word-at-a-time step alone.
casi='aarch64 arm64 aarch64-linux-gnu aarch64 - - gcc
armhf armhf arm-linux-gnueabihf arm - - gcc
armhf-senza-neon armhf arm-linux-gnueabihf arm -cpu+max,neon=off - gcc
armel armel arm-linux-gnueabi arm - - gcc
ppc64el ppc64el powerpc64le-linux-gnu ppc64le - - gcc
ppc64el-portabile ppc64el powerpc64le-linux-gnu ppc64le - -DPASSO_FISSO=portabile gcc
s390x s390x s390x-linux-gnu s390x - - gcc
s390x-senza-vx s390x s390x-linux-gnu s390x -cpu+max,vx=off,vxeh=off - gcc
mips64el mips64el mips64el-linux-gnuabi64 mips64el - - gcc
mipsel mipsel mipsel-linux-gnu mipsel - - gcc
riscv64 riscv64 riscv64-linux-gnu riscv64 - - gcc
i686 i386 i686-linux-gnu - - - gcc
aarch64-clang arm64 aarch64-linux-gnu aarch64 - - clang
s390x-clang s390x s390x-linux-gnu s390x - - clang'
# Both programs are built with clang too, with the package's flags, for
# these CPUs: Debian's name and the triple.
clang_cpu='amd64:x86_64-linux-gnu arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf
ppc64el:powerpc64le-linux-gnu s390x:s390x-linux-gnu'
if [ $# -eq 0 ]; then
    set -- $(printf '%s\n' "$casi" | cut -d' ' -f1 | grep -v -x i686)
    [ "$(uname -m)" != x86_64 ] || set -- "$@" i686
fi

# Each case is built with the flags that Debian's package build gives for its
# CPU, hardening and all, so that what runs here is what the package runs.
flag() {
    DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$2"
}
# compila COMPILER ARCH TRIPLE ARGS...
compila() {
    c=$1 a=$2 t=$3
    shift 3
    if [ "$c" = clang ]; then c="clang++ --target=$t"; else c=$t-g++; fi
    $c $(flag "$a" CPPFLAGS) $(flag "$a" CXXFLAGS) -std=c++20 -static -Wall -Wextra \
        -Wpedantic -Werror -DVERSIONE='"altre-cpu"' -I"$gtest/include" -I"$gtest" "$@" \
        $(flag "$a" LDFLAGS)
}
# The programs with clang, beside GoogleTest's builds below.
pids_clang=
for c in $clang_cpu; do
    for programma in carrello alternaparole; do
        compila clang "${c%%:*}" "${c#*:}" -fno-exceptions -Wno-unused-command-line-argument -c -o "$lavoro/$programma-${c%%:*}.o" \
            "$programma/$programma.cpp" >"$lavoro/clang-$programma-${c%%:*}.log" 2>&1 &
        pids_clang="$pids_clang $!:$programma-${c%%:*}"
    done
done

# GoogleTest once for each CPU, optimized but without the package's flags,
# which are for the program's code.
coppie=$(for c in "$@"; do printf '%s\n' "$casi" | awk -v c="$c" '$1 == c { print $2 ":" $3 }'; done |
    sort -u)
pids=
for c in $coppie; do
    a=${c%:*} t=${c#*:}
    ("$t-g++" -std=c++20 -O2 -I"$gtest/include" -I"$gtest" -c -o "$lavoro/gtest-$a.o" \
        "$gtest/src/gtest-all.cc" &&
        "$t-g++" -std=c++20 -O2 -I"$gtest/include" -I"$gtest" -c -o "$lavoro/main-$a.o" \
            "$gtest/src/gtest_main.cc") \
        >"$lavoro/gtest-$a.log" 2>&1 &
    pids="$pids $!:$a"
done
for p in $pids; do
    wait "${p%%:*}" || { cat "$lavoro/gtest-${p#*:}.log"; exit 1; }
done
for p in $pids_clang; do
    wait "${p%%:*}" || { cat "$lavoro/clang-${p#*:}.log"; exit 1; }
done
echo "clang: both programs built for $(printf '%s\n' $clang_cpu | cut -d: -f1 | paste -sd' ')"

pids=
for c in "$@"; do
    riga=$(printf '%s\n' "$casi" | awk -v c="$c" '$1 == c')
    [ -n "$riga" ] || { echo "no such case: $c"; exit 1; }
    (
        set -- $riga
        nome=$1 a=$2 t=$3 emulatore=$4 opzioni=$(printf "%s" "$5" | tr + " ") definizione=$6 c=$7
        [ "$emulatore" = - ] && emulatore= || emulatore=qemu-$emulatore
        [ "$opzioni" != - ] || opzioni=
        [ "$definizione" != - ] || definizione=
        compila "$c" "$a" "$t" $definizione -o "$lavoro/unit-$nome" tests/alternaparole_unit.cpp \
            "$lavoro/gtest-$a.o" "$lavoro/main-$a.o" -pthread 2>"$lavoro/build-$nome.log" ||
            { cat "$lavoro/build-$nome.log"; exit 1; }
        $emulatore $opzioni "$lavoro/unit-$nome" >"$lavoro/$nome.log" 2>&1 ||
            { cat "$lavoro/$nome.log"; exit 1; }
        echo "$nome: $(grep -E '^\[  PASSED  \]' "$lavoro/$nome.log")"
    ) &
    pids="$pids $!"
done
stato=0
for pid in $pids; do
    wait "$pid" || stato=1
done
exit "$stato"
