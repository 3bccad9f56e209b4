#!/bin/sh
# Configures the tree as if GoogleTest were not installed: configuring must
# fail, and say in one line which package to install and how to build
# without the tests; with -DBUILD_TESTING=OFF it must succeed.
set -eu
cmake=$1 sorgenti=$2
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
if "$cmake" -S "$sorgenti" -B "$lavoro/b" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$lavoro/detto" 2>&1; then
    echo "configured without GoogleTest"
    exit 1
fi
grep -q 'GoogleTest is missing: install libgtest-dev (on Debian), or configure with -DBUILD_TESTING=OFF to build only the programs' \
    "$lavoro/detto" || { cat "$lavoro/detto"; exit 1; }
"$cmake" -S "$sorgenti" -B "$lavoro/c" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBUILD_TESTING=OFF \
    --no-warn-unused-cli >/dev/null
echo "without GoogleTest: one line that says what to do; without the tests: configured"
