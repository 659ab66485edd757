#!/usr/bin/env bash
# systemd's own score of the user unit's sandbox: `systemd-analyze security` rates what the unit
# leaves exposed from 0 (nothing) to 10; each instance the unit runs a source for must score no
# more than the bound.
#
# Usage: unit_exposure_test.sh UNIT-FOLDER BOUND
# Exit status 0 when every instance scores at most BOUND, 1 when one scores more or has no score,
# 77 when systemd-analyze is missing.
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 UNIT-FOLDER BOUND" >&2
    exit 2
fi
units=$(realpath "$1") bound=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is missing (Debian package systemd)"
    exit 77
fi
runtime=$(mktemp -d) || exit 1
trap 'rm -rf "$runtime"' EXIT
# A unit file in the working folder would be taken for the one named.
cd "$runtime" || exit 1

status=0
# The sources, and the song and record forms, that `wavo-standin --INSTANCE` starts with.
for instance in mpd mpris record path title artist length position paused; do
    unit=wavo-standin@$instance.service
    said=$(XDG_RUNTIME_DIR=$runtime SYSTEMD_UNIT_PATH=$units \
        systemd-analyze security --offline=true --user "$unit" 2>&1)
    score=$(sed -n "s/^.* Overall exposure level for $unit: \([0-9]*\.[0-9]\) .*/\1/p" <<<"$said")
    if [ -z "$score" ]; then
        echo "FAIL: $unit has no score"
        echo "$said"
        status=1
    elif awk -v score="$score" -v bound="$bound" 'BEGIN { exit !(score > bound) }'; then
        echo "FAIL: $unit scores $score, above $bound"
        grep -v -e '✓' -e '^  ' <<<"$said"
        status=1
    else
        echo "$unit: $score"
    fi
done
exit $status
