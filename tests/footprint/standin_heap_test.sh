#!/usr/bin/env bash
# The stand-in player's heap allocations per status request, as memcheck counts them over its
# whole life: serving many tools one after another (a connection each, as the tool makes) against
# serving a few, each after the stand-in has held two clients at once. A request allocates
# nothing, so both counts are the same: for the song of the options, playing (its position runs,
# and each second's record is another); and for MPD's song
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
command -v socat >/dev/null || {
    echo "socat is not installed (Debian package socat, listed in .ci/packages)" >&2
    exit 1
}
Fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The stand-in keeps the place of each client it let go for the next, and so allocates once for
# as many clients as it has held at once. Tools run one after another are held two at once now
# and then on a busy machine (the next connects in the turn that sees the last one leave), never
# more, so that a longer run would come to two more often: each count first has the stand-in hold
# two at once.
readonly ClientsAtOnce=2
# The player's socket takes whole messages (SOCK_SEQPACKET), as socat names it.
readonly SeqpacketType=5
# The path the process PID listens on: that of its listening Unix socket.
ListeningPath() {
    local inodes
    inodes=$(find /proc/"$1"/fd -lname 'socket:*' -printf '%l\n' 2>/dev/null |
        sed 's/^socket:\[\(.*\)\]$/\1/' | tr '\n' ' ')
    awk -v inodes=" $inodes" 'NR > 1 && $4 == "00010000" && index(inodes, " " $7 " ") {
        print $8; exit }' /proc/net/unix
}
# The descriptors PID has open.
OpenCount() {
    find /proc/"$1"/fd -mindepth 1 2>/dev/null | wc -l
}
# HoldClientsAtOnce PID COUNT: COUNT silent connections to what PID listens on, held until the
# stand-in holds them all at once, then closed; returns once it has let them all go.
HoldClientsAtOnce() {
    local pid=$1 count=$2 path before holders=() holder
    path=$(ListeningPath "$pid")
    [ -n "$path" ] || Fail "the stand-in's listening socket was not found"
    before=$(OpenCount "$pid")
    for ((holder = 0; holder < count; holder++)); do
        socat -u UNIX-CONNECT:"$path",type="$SeqpacketType" EXEC:"sleep 600" 2>/dev/null &
        holders+=($!)
    done
    for _ in $(seq 500); do
        [ "$(OpenCount "$pid")" -ge $((before + count)) ] && break
        sleep 0.02
    done
    [ "$(OpenCount "$pid")" -ge $((before + count)) ] ||
        Fail "the stand-in did not hold $count clients at once"
    kill "${holders[@]}" 2>/dev/null || true
    wait "${holders[@]}" 2>/dev/null || true
    for _ in $(seq 500); do
        [ "$(OpenCount "$pid")" -le "$before" ] && return 0
        sleep 0.02
    done
    Fail "the stand-in did not let the $count clients go"
}
# ServeCounted RUNS: starts the player under memcheck with served_arguments, runs the tool until
# it prints the song, has it hold ClientsAtOnce clients at once, then runs the tool RUNS times
# more, each of which must print it, and stops the player. Leaves its heap allocations in
# allocations.
ServeCounted() {
    local runs=$1 log=$count_scratch/memcheck-$1
    "$valgrind_program" --tool=memcheck --log-file="$log" -- "$STANDIN" "${served_arguments[@]}" \
        2>"$count_scratch/standin.err" &
    counted=$!
    WaitUntilServed "$TOOL" "$counted" ||
        Fail "wavo-standin did not come up: $(cat "$count_scratch/standin.err")"
    HoldClientsAtOnce "$counted" "$ClientsAtOnce"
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
