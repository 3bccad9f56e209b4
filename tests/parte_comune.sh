#!/bin/sh
# The part that both programs share is written out in each file, between
# the same two marker lines: it must be the same, byte for byte, so that a
# fix to one reaches the other.
#   tests/parte_comune.sh SOURCES
set -eu
parte() {
    sed -n '/^\/\/ ---- Shared: the same in carrello and alternaparole -/,/^\/\/ ---- End of the shared part -/p' "$1"
}
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
for programma in carrello alternaparole; do
    parte "$1/$programma/$programma.cpp" >"$lavoro/$programma"
    [ "$(grep -c '^// ---- ' "$lavoro/$programma")" -eq 2 ] ||
        { echo "$programma.cpp: no shared part between the two markers"; exit 1; }
done
if ! cmp -s "$lavoro/carrello" "$lavoro/alternaparole"; then
    echo "the shared part differs between carrello.cpp and alternaparole.cpp:"
    diff "$lavoro/carrello" "$lavoro/alternaparole" || true
    exit 1
fi
echo "the shared part: $(wc -l <"$lavoro/carrello") lines, the same in both"
