#!/usr/bin/env bash
# Idle is free: with no client and no news from its player, the stand-in makes no system call.
# For each mode of the table, the stand-in runs under `strace -f`, serves a tool (a client it then
# lets go), and must come to rest in a wait without a time-out, every thread of it blocked; then,
# over an idle stretch, its trace must not grow by a single call. A wake-up once a minute shows
# as the time-out of its rest; one every second or so as calls in the stretch.
#
# Usage: standin_idle_test.sh, with these in the environment:
#   STANDIN  the stand-in player's test copy;  TOOL  the tool's test copy (same pipe folder);
#   COUNTS   bench/valgrind_counts.sh
# Exit status 0 when every mode rests, 1 when one does not, 2 for bad usage.
set -euo pipefail
# shellcheck source=footprint_support.sh
source "$(dirname "$0")/footprint_support.sh"

# Long enough for any periodic wake-up of a second or two to show.
readonly IdleSeconds=3
# Stretches tried before the stand-in is taken to wake of itself.
readonly IdleTries=3

# The modes: each a name and the stand-in's arguments for it, all serving the song the tool is
# waited for with (ServedTitle). A mode whose player the stand-in follows adds a function
# Start<Mode> that starts that player and sets mode_arguments.
Modes=(song-paused song-playing)
StartSongPaused() { mode_arguments=("${ServedSong[@]}"); }
StartSongPlaying() {
    mode_arguments=()
    local argument
    for argument in "${ServedSong[@]}"; do
        [ "$argument" = --paused ] || mode_arguments+=("$argument")
    done
}

# MPRIS: mpv (with mpv-mpris) paused in the served song on a bus of the test's own, where mpv and
# the rest are installed and the stand-in has its MPRIS source.
if [ -z "$(MprisPlayerLacks)" ] && "$STANDIN" --help | grep -c -- --mpris >/dev/null; then
    Modes+=(mpris-paused)
fi
StartMprisPaused() {
    MakeToneSong "$count_scratch/served.flac" "$ServedTitle" "Quiet Harbour" &&
        StartMprisPlayer "$count_scratch" "$count_scratch/served.flac" --pause || {
        echo "mpv did not play: $why" >&2
        return 1
    }
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
    mode_arguments=(--mpris)
}

trap 'StopTraced; StopMprisPlayer; RemoveCountScratch' EXIT
RequireStrace

failed=0
Fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Resting TRACE: true when every thread of the traced process is blocked in a call (its last
# line unfinished) and the first thread, the serving loop, waits with no time-out. Prints that
# wait.
Resting() {
    awk '
        $2 == "+++" || $2 == "---" { if ($2 == "+++") gone[$1] = 1; next }
        { if (!($1 in last)) order[++threads] = $1; last[$1] = $0 }
        END {
            if (threads == 0) exit 1
            for (i = 1; i <= threads; ++i) {
                pid = order[i]
                if (pid in gone) continue
                line = last[pid]
                if (line ~ /\) += / || line ~ /resumed>.* = /) exit 1
            }
            wait = last[order[1]]
            sub(/ <unfinished \.\.\.>$/, "", wait)
            print wait
            if (wait ~ /(^|[ ])(poll|epoll_wait|epoll_pwait)\(.*, -1$/) exit 0
            if (wait ~ /(^|[ ])ppoll\(.*, NULL, /) exit 0
            exit 1
        }' "$1"
}

# Waits (bounded) until the stand-in rests and prints the wait it rests in; false when it does not.
RestOf() {
    local wait
    for _ in $(seq 100); do
        if wait=$(Resting "$1"); then
            echo "$wait"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

for mode in "${Modes[@]}"; do
    starter=Start$(echo "$mode" | sed -E 's/(^|-)([a-z])/\U\2/g')
    mode_arguments=()
    if ! "$starter"; then
        Fail "$mode: its player did not start"
        continue
    fi
    trace=$count_scratch/trace-$mode
    "$strace_program" -f -qq -o "$trace" -- "$STANDIN" "${mode_arguments[@]}" \
        2>"$count_scratch/standin.err" &
    traced=$!
    if ! WaitUntilServed "$TOOL" "$traced"; then
        Fail "$mode: wavo-standin did not come up: $(cat "$count_scratch/standin.err")"
        StopTraced
        continue
    fi
    # The tool has hung up; the stand-in lets it go, then rests. A player's answer that comes
    # late (a busy machine) is its news and wakes the stand-in once: a stretch it broke is taken
    # again from the next rest, a few times. A wake-up of the stand-in's own breaks every one.
    quiet=""
    for _ in $(seq "$IdleTries"); do
        if ! rest=$(RestOf "$trace"); then
            break
        fi
        before=$(wc -l <"$trace")
        sleep "$IdleSeconds"
        after=$(wc -l <"$trace")
        if [ "$after" -eq "$before" ]; then
            quiet=yes
            break
        fi
    done
    StopTraced
    if [ -z "$rest" ]; then
        Fail "$mode: the stand-in did not come to rest in a wait without a time-out; its last" \
            "calls:"
        tail -n 5 "$trace" >&2
        echo >&2
        continue
    fi
    echo "wavo-standin ($mode): rests in $rest; $((after - before)) system calls" \
        "over ${IdleSeconds} s idle"
    if [ -z "$quiet" ]; then
        Fail "$mode: the stand-in made system calls while idle:"
        sed -n "$((before + 1)),$((after))p" "$trace" | head -n 20 >&2
    fi
done
exit "$failed"
