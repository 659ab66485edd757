#!/bin/sh
# The stand-in's folders stand in layers: record, sources, serving, program, each depending only
# on those before it and on the programs' base (../base), which includes nothing of the stand-in
# or the follower. No file includes a header of a folder after its own; limits.h, beside the
# folders, includes none of them.
#
# Usage: folder_layers_test.sh STANDIN-SOURCE-FOLDER
set -eu
cd "$1"
layers="record sources serving program"

rank() {
    i=0
    for layer in $layers; do
        [ "$layer" = "$1" ] && { echo "$i"; return; }
        i=$((i + 1))
    done
    echo none
}

failures=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
    own=$(rank "${file%%/*}")
    grep -o '^#include "standin/[^"]*"' "$file" | sed 's|^#include "standin/||; s|"$||' |
        while read -r header; do
            theirs=$(rank "${header%%/*}")
            [ "$theirs" = none ] && continue
            if [ "$own" = none ]; then
                [ "$file" = main.cpp ] && continue
                echo "FAIL: $file, beside the folders, includes $header"
                exit 1
            fi
            if [ "$theirs" -gt "$own" ]; then
                echo "FAIL: $file includes $header, of a folder after its own"
                exit 1
            fi
        done || failures=$((failures + 1))
done
for file in $(find ../base -name '*.h' -o -name '*.cpp' | sort); do
    if grep -q '^#include "\(standin\|follow\)/' "$file"; then
        echo "FAIL: $file, of the base, includes the stand-in's or the follower's"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "every include stands below its file's folder"
