#!/usr/bin/env bash
# nowplaying-follow prints exactly the tool's line: one follower runs through the whole test while
# the stand-in serves songs given on its command line, then a real MPD, then real mpv players over
# MPRIS, through play, pause, seek, a change of song, a second player starting, the player
# quitting and the stand-in restarted. After each step the follower's last line comes to equal the
# tool's line less its CR, and stays equal while the position ticks; no line it prints repeats the
# one before it.
#
# The tool and the follower cannot be read at the same instant: a look holds when the follower's
# last line equals the tool's line just before it or just after it. While a song plays, a
# follower that lagged a tick behind would miss many looks in a row, and each look is given only
# a few tries.
#
# Usage: follow_exact_test.sh FOLLOWER STANDIN TOOL PIPE-BASE BENCH
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   BENCH: the bench folder, whose shell helpers start MPD and mpv.
# Exit status 0 when all holds, 1 when something fails, 77 when MPD, mpc or the MPRIS player's
# programs are missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=../support/check_support.sh
. "$(dirname "$0")/../support/check_support.sh"
if [ $# -ne 5 ]; then
    echo "usage: $0 FOLLOWER STANDIN TOOL PIPE-BASE BENCH" >&2
    exit 2
fi
follower=$1 standin=$2 tool=$3
# shellcheck source-path=SCRIPTDIR source=../../bench/mpd_player.sh
. "$5/mpd_player.sh"
# shellcheck source-path=SCRIPTDIR source=../../bench/mpris_player.sh
. "$5/mpris_player.sh"
Needs "mpd, mpc" mpd mpc
lacks=$(MprisPlayerLacks)
if [ -n "$lacks" ]; then
    echo "SKIP: $lacks is missing"
    exit 77
fi

scratch=$(mktemp -d /tmp/follow-exact.XXXXXX) || exit 1
standin_pid="" follower_pid=""
# shellcheck disable=SC2317 # run on exit
Cleanup() {
    local pid
    StopMprisPlayer
    StopMpdPlayer
    for pid in $standin_pid $follower_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap Cleanup EXIT
trap 'exit 1' HUP INT TERM
export LC_ALL=C.UTF-8
# Neither the machine's MPD nor its session bus: the stand-in finds only the test's own.
unset MPD_HOST MPD_PORT DBUS_SESSION_BUS_ADDRESS
export HOME=$scratch XDG_RUNTIME_DIR=$scratch

"$follower" >"$scratch/lines" 2>"$scratch/follower.err" &
follower_pid=$!

# The tool's line now, less its CR.
ToolLine() {
    "$tool" 2>/dev/null | tr -d '\r'
}
# Whether the follower's last line equals the tool's line just before or just after it is read.
Look() {
    local before shown after
    before=$(ToolLine)
    shown=$(tail -n 1 "$scratch/lines")
    after=$(ToolLine)
    [ "$shown" = "$before" ] || [ "$shown" = "$after" ]
}
# Whether a look holds within TRIES tries.
LookHolds() {
    local try
    for ((try = 0; try < $1; try++)); do
        Look && return 0
        sleep 0.01
    done
    return 1
}
# Agrees STEP: after the step, the follower comes to show the tool's line (as the player's news
# takes its time to reach the stand-in) within 10 seconds, then keeps to it for a second of looks,
# across a tick of the position while it plays.
Agrees() {
    local look
    if ! LookHolds 1000; then
        Fail "$1: the follower shows '$(tail -n 1 "$scratch/lines")', the tool '$(ToolLine)'"
        return
    fi
    for ((look = 0; look < 11; look++)); do
        if ! LookHolds 3; then
            Fail "$1: the follower fell behind:" \
                "'$(tail -n 1 "$scratch/lines")', the tool '$(ToolLine)'"
            return
        fi
        sleep 0.1
    done
}

StartStandin() {
    "$standin" "$@" 2>>"$scratch/standin.err" &
    standin_pid=$!
}
StopStandin() {
    kill "$standin_pid" 2>/dev/null
    wait "$standin_pid" 2>/dev/null
    standin_pid=""
}

Agrees "no stand-in"

# The stand-in's song options.
StartStandin --artist Band --title Song --length 3:25 --position 1:02 --paused
Agrees "a paused song"
StopStandin
Agrees "the stand-in stopped"
StartStandin --artist Band --title Song --length 3:25 --position 1:02
Agrees "a playing song"
StopStandin
StartStandin --artist Other --title Next --length 0:04 --position 0:01
Agrees "another song playing to its end"
kill -KILL "$standin_pid"
wait "$standin_pid" 2>/dev/null
standin_pid=""
Agrees "the stand-in killed"

# A real MPD, two songs in its queue.
if ! MakeToneSong "$scratch/first.flac" "First Tone" "Tone Band" ||
    ! MakeToneSong "$scratch/second.flac" "Second Tone" "Tone Band"; then
    Fail "sox and metaflac made no songs"
fi
MpdPlayerIn "$scratch"
mkdir "$scratch/music" && cp "$scratch/first.flac" "$scratch/second.flac" "$scratch/music/"
if StartMpdPlayer first.flac "add second.flac" play; then
    StartStandin --mpd "$mpd_socket"
    Agrees "MPD playing"
    "${mpc[@]}" pause >/dev/null
    Agrees "MPD paused"
    "${mpc[@]}" seek 0:20 >/dev/null
    Agrees "MPD sought while paused"
    "${mpc[@]}" play >/dev/null
    "${mpc[@]}" seek 0:05 >/dev/null
    Agrees "MPD sought while playing"
    "${mpc[@]}" next >/dev/null
    Agrees "MPD's next song"
    StopStandin
    StartStandin --mpd "$mpd_socket"
    Agrees "the stand-in restarted on MPD"
    StopMpdPlayer
    Agrees "MPD quit"
    StopStandin
else
    Fail "$why"
fi

# Real mpv over MPRIS, on a bus of the test's own.
# mpv's playlist holds the second song before the song it starts in, and loops to it.
if StartMprisPlayer "$scratch" "$scratch/first.flac" --loop-playlist=inf --playlist-start=1 \
    "$scratch/second.flac"; then
    player=(env DBUS_SESSION_BUS_ADDRESS="$bus_address" playerctl)
    DBUS_SESSION_BUS_ADDRESS=$bus_address StartStandin --mpris
    Agrees "mpv playing"
    "${player[@]}" pause
    Agrees "mpv paused"
    "${player[@]}" position 20
    Agrees "mpv sought while paused"
    "${player[@]}" play
    "${player[@]}" position 5
    Agrees "mpv sought while playing"
    "${player[@]}" next
    Agrees "mpv's next song"
    if StartMoreMprisPlayers 1 "$scratch/first.flac"; then
        Agrees "a second player started"
    else
        Fail "$why"
    fi
    StopStandin
    DBUS_SESSION_BUS_ADDRESS=$bus_address StartStandin --mpris
    Agrees "the stand-in restarted on MPRIS"
    StopMprisPlayer
    Agrees "the players quit"
    StopStandin
else
    Fail "$why"
fi
Agrees "the stand-in stopped at last"

# Each line is a change; the follower says nothing on stderr while a stand-in serves it, and only
# that none does when none does.
repeats=$(awk 'NR > 1 && $0 == previous { print NR ": " $0 } { previous = $0 }' "$scratch/lines")
[ -z "$repeats" ] || Fail "lines repeat the one before them: $repeats"
[ "$(wc -l <"$scratch/lines")" -gt 10 ] || Fail "too few lines: $(cat "$scratch/lines")"

Finish "nowplaying-follow printed the tool's line at each step"
