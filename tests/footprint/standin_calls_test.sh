#!/usr/bin/env bash
# The stand-in player's system calls per status request, as `strace -f -c` counts them over its
# whole life: serving tools one after another (a connection each, as the tool makes) against
# serving the one it takes to know it is up. The song is answered in the serving loop, with no
# hop to another thread and back, in at most MostCallsPerRequest calls: taking the client, its
# credentials, its request, the record, the wait for its hang-up, letting it go, and the waits
# between. So is an MPRIS player's song (mpv with mpv-mpris, paused in the served song on a bus of
# the test's own, where installed), with the re-reads of its position the requests bring; and so
# is MPD's (an MPD of the test's own, paused in the served song, where mpd and mpc are installed).
#
# Usage: standin_calls_test.sh, with these in the environment:
#   STANDIN  the stand-in player's test copy;  TOOL  the tool's test copy (same pipe folder);
#   COUNTS   bench/valgrind_counts.sh
# Exit status 0 when the bound holds, 1 when it does not, 2 for bad usage.
set -euo pipefail
# shellcheck source=footprint_support.sh
source "$(dirname "$0")/footprint_support.sh"

readonly Requests=200
readonly MostCallsPerRequest=10

trap 'StopTraced; StopMprisPlayer; StopMpdPlayer; RemoveCountScratch' EXIT
RequireStrace

Fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# ServeTraced RUNS: starts the player under strace with served_arguments, runs the tool until it prints the song, then
# RUNS times more, each of which must print it, and stops the player. Leaves the player's calls in
# calls and the requests it served in served.
ServeTraced() {
    local runs=$1 out=$count_scratch/calls-$1
    "$strace_program" -f -qq -c -o "$out" -- "$STANDIN" "${served_arguments[@]}" \
        2>"$count_scratch/standin.err" &
    traced=$!
    WaitUntilServed "$TOOL" "$traced" ||
        Fail "wavo-standin did not come up: $(cat "$count_scratch/standin.err")"
    served=1
    for _ in $(seq "$runs"); do
        "$TOOL" | grep -qF "$ServedTitle" || Fail "a tool run did not print the served song"
        served=$((served + 1))
    done
    StopTraced
    calls=$(awk '$NF == "total" { print $4 }' "$out")
    [ -n "$calls" ] || Fail "strace gave no count: $(cat "$out")"
    cat "$out" >"$count_scratch/last-table"
}

# CountPerRequest MODE: the calls per request in MODE, served with served_arguments.
CountPerRequest() {
    local mode=$1
    ServeTraced 0
    local calls_up=$calls served_up=$served
    ServeTraced "$Requests"
    per_request=$(awk -v a="$calls" -v b="$calls_up" -v n=$((served - served_up)) \
        'BEGIN { printf "%.2f", (a - b) / n }')
    echo "wavo-standin ($mode): $per_request system calls per request ($calls over $served" \
        "requests, $calls_up over $served_up)"
    [ $((calls - calls_up)) -le $(((served - served_up) * MostCallsPerRequest)) ] || {
        cat "$count_scratch/last-table" >&2
        Fail "$mode: more than $MostCallsPerRequest system calls per request"
    }
}

served_arguments=("${ServedSong[@]}")
CountPerRequest song
if [ -z "$(MprisPlayerLacks)" ] && "$STANDIN" --help | grep -c -- --mpris >/dev/null; then
    MakeToneSong "$count_scratch/served.flac" "$ServedTitle" "Quiet Harbour" &&
        StartMprisPlayer "$count_scratch" "$count_scratch/served.flac" --pause ||
        Fail "mpv did not play: $why"
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
    served_arguments=(--mpris)
    CountPerRequest mpris
fi

if CanServeMpd; then
    StartServedMpd "$ServedTitle"
    CountPerRequest mpd
else
    echo "wavo-standin (mpd): not counted, mpd, mpc or the song's tools are not installed"
fi
