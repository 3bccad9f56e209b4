#!/bin/sh
# alternaparole's unit tests, every step against the plain references, built
# for other CPUs with Debian's cross compilers and run under qemu-user:
# arm64 runs the NEON and the word-at-a-time steps, big-endian s390x the
# latter, and riscv64 the latter as CPUs without cheap unaligned access run
# it: aligned loads, words copied a byte at a time. On x86-64 the 32-bit x86
# build runs natively, with every step up to AVX2 that the CPU has.
# GoogleTest is built from the sources that libgtest-dev ships.
#   tests/altre_cpu.sh [CPU...]    by default aarch64 s390x riscv64, and i686
#                                  on x86-64
set -eu
cd "$(dirname "$0")/.."
gtest=/usr/src/googletest/googletest
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
if [ $# -eq 0 ]; then
    set -- aarch64 s390x riscv64
    [ "$(uname -m)" != x86_64 ] || set -- "$@" i686
fi
pids=
for cpu in "$@"; do
    (
        "$cpu-linux-gnu-g++" -std=c++20 -O2 -static -Wall -Wextra -Wpedantic -Werror \
            -DVERSIONE='"altre-cpu"' -I"$gtest/include" -I"$gtest" -o "$lavoro/unit-$cpu" \
            tests/alternaparole_unit.cpp "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" \
            -pthread 2>"$lavoro/build-$cpu.log" ||
            { cat "$lavoro/build-$cpu.log"; exit 1; }
        emulatore=qemu-$cpu
        [ "$cpu" != i686 ] || emulatore=
        $emulatore "$lavoro/unit-$cpu" >"$lavoro/$cpu.log" 2>&1 ||
            { cat "$lavoro/$cpu.log"; exit 1; }
        echo "$cpu: $(grep -E '^\[  PASSED  \]' "$lavoro/$cpu.log")"
    ) &
    pids="$pids $!"
done
stato=0
for pid in $pids; do
    wait "$pid" || stato=1
done
exit "$stato"
