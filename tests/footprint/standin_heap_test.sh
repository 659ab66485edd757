#!/usr/bin/env bash
# The stand-in player's heap allocations per status request, as memcheck counts them over its
# whole life: serving many tools one after another (a connection each, as the tool makes) against
# serving a few. A request allocates nothing, so both counts are the same: for the song of the
# options, playing (its position runs, and each second's record is another); and for MPD's song
# (an MPD of the test's own, paused in the served song, where mpd and mpc are installed), which
# nothing asks MPD again for while it pauses.
#
# Usage: standin_heap_test.sh, with these in the environment:
#   STANDIN  the stand-in player's test copy;  TOOL  the tool's test copy (same pipe folder);
#   COUNTS   bench/valgrind_counts.sh
# Exit status 0 when the counts hold, 1 when they do not, 2 for bad usage.
set -euo pipefail
# shellcheck source=footprint_support.sh
source "$(dirname "$0")/footprint_support.sh"
readonly FewRequests=10 ManyRequests=200
counted=""
StopCounted() {
    if [ -n "$counted" ]; then
        kill "$counted" 2>/dev/null || true
        wait "$counted" 2>/dev/null || true
        counted=""
    fi
}
trap 'StopCounted; StopMpdPlayer; RemoveCountScratch' EXIT
RequireValgrind
Fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# ServeCounted RUNS: starts the player under memcheck with served_arguments, runs the tool until
# it prints the song, then RUNS times more, each of which must print it, and stops the player.
# Leaves its heap allocations in allocations.
ServeCounted() {
    local runs=$1 log=$count_scratch/memcheck-$1
    "$valgrind_program" --tool=memcheck --log-file="$log" -- "$STANDIN" "${served_arguments[@]}" \
        2>"$count_scratch/standin.err" &
    counted=$!
    WaitUntilServed "$TOOL" "$counted" ||
        Fail "wavo-standin did not come up: $(cat "$count_scratch/standin.err")"
    for _ in $(seq "$runs"); do
        "$TOOL" | grep -qF "$ServedTitle" || Fail "a tool run did not print the served song"
    done
    StopCounted
    allocations=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$log" | tr -d ,)
    [ -n "$allocations" ] || Fail "memcheck gave no count: $(cat "$log")"
}
# CountRequests MODE: the allocations of few and of many requests in MODE, alike.
CountRequests() {
    local mode=$1
    ServeCounted "$FewRequests"
    local few=$allocations
    ServeCounted "$ManyRequests"
    echo "wavo-standin ($mode): $few heap allocations serving $FewRequests requests," \
        "$allocations serving $ManyRequests"
    [ "$allocations" -eq "$few" ] || Fail "$mode: heap allocations that grow with the requests"
}
served_arguments=(--title "$ServedTitle" --artist "Quiet Harbour" --length 1:00:00)
CountRequests song
if CanServeMpd; then
    StartServedMpd "$ServedTitle"
    CountRequests mpd
else
    echo "wavo-standin (mpd): not counted, mpd, mpc or the song's tools are not installed"
fi
