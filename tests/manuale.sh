#!/bin/sh
# A manual page must render with no warning at all.
set -eu
avvisi=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
[ -z "$avvisi" ] || { printf '%s\n' "$avvisi"; exit 1; }
