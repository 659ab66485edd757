#!/usr/bin/env bash
# The README's examples of starting the stand-in and asking it, pasted into sh as a user would,
# from a folder with the build in ./build: the song options' example, and the MPD and MPRIS ones
# against an MPD and an mpv of the test's own. Each is run 20 times;
# every run must print the song, with no wait of the test's between the start and the tool.
#
# Usage: examples_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when dash is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
bench=$(realpath "$(dirname "$0")/../../bench")
# shellcheck source=../../bench/mpd_player.sh
. "$bench/mpd_player.sh"
# shellcheck source=../../bench/mpris_player.sh
. "$bench/mpris_player.sh"
CheckArguments "$@"
Needs dash dash
Begin "$@"
trap 'StopMpdPlayer; StopMprisPlayer; Cleanup' EXIT

readonly Runs=20
ln -s "$standin" "$scratch/bin/wavo-standin"
mkdir "$scratch/build"
ln -s "$standin" "$scratch/build/wavo-standin"
ln -s "$tool" "$scratch/build/nowplaying"

# Prints README.md's indented block whose first line begins with PREFIX, without its indentation.
BlockStarting() {
    awk -v prefix="    $1" 'index($0, prefix) == 1 { inside = 1 }
        inside && !/^    / { exit }
        inside { print substr($0, 5) }' "$readme"
}

# Waits until no player serves the pipe: the example's player has stopped.
PipeGone() { [ ! -e "$socket" ]; }

# RunExample NAME FIRST-LINE EXPECTED: runs README's block that begins with FIRST-LINE in dash,
# Runs times, each run's output holding a line that matches EXPECTED (an extended regular
# expression) once its CR is taken off; a run that prints a process id has that player stopped after it.
RunExample() {
    local name=$1 first=$2 expected=$3 block run output pid line shown
    block=$(BlockStarting "$first")
    if [ -z "$block" ]; then
        Fail "README.md gives no block beginning with: $first"
        return
    fi
    for run in $(seq "$Runs"); do
        output=$(dash -c "$block" 2>"$scratch/example.err")
        pid=$(head -n 1 <<<"$output")
        shown=""
        while IFS= read -r line; do
            line=${line%$'\r'}
            [[ $line =~ $expected ]] && shown=yes
        done <<<"$output"
        [ -n "$shown" ] ||
            Fail "$name, run $run of $Runs: no song in: $output $(cat "$scratch/example.err")"
        [[ $pid =~ ^[0-9]+$ ]] && kill "$pid" 2>/dev/null
        WaitFor PipeGone || Fail "$name: the player of run $run still serves"
    done
}

# The song options' example stops its own player.
RunExample "the song options" 'pid=$(./build/wavo-standin --background --artist "Band"' \
    '^-\[ playing "Band: Song" \(1:0[2-9]/3:25\)$'

if command -v mpd >/dev/null && command -v mpc >/dev/null && [ -z "$(MprisPlayerLacks)" ] &&
    "$standin" --help | grep -c -- --mpd >/dev/null; then
    mkdir -p "$scratch/mpd/music"
    MakeToneSong "$scratch/mpd/music/tone.flac" "Lanterns" "Quiet Harbour" ||
        Fail "the song for MPD could not be made"
    MpdPlayerIn "$scratch/mpd"
    if StartMpdPlayer tone.flac play pause; then
        export MPD_HOST=$mpd_socket
        RunExample MPD './build/wavo-standin --mpd --background' \
            '^-\[ playing "Quiet Harbour: Lanterns" \(0:00/0:30\)$'
        unset MPD_HOST
    else
        Fail "$why"
    fi
    StopMpdPlayer
else
    echo "SKIP: the MPD example (mpd, mpc, sox or metaflac missing, or no MPD source)"
fi

if [ -z "$(MprisPlayerLacks)" ] && "$standin" --help | grep -c -- --mpris >/dev/null; then
    mkdir -p "$scratch/mpris"
    MakeToneSong "$scratch/mpris/tone.flac" "Lanterns" "Quiet Harbour" ||
        Fail "the song for mpv could not be made"
    if StartMprisPlayer "$scratch/mpris" "$scratch/mpris/tone.flac" --pause; then
        export DBUS_SESSION_BUS_ADDRESS=$bus_address
        RunExample MPRIS './build/wavo-standin --mpris --background' \
            '^-\[ playing "Quiet Harbour: Lanterns" \(0:00/0:30\)$'
        unset DBUS_SESSION_BUS_ADDRESS
    else
        Fail "$why"
    fi
    StopMprisPlayer
else
    echo "SKIP: the MPRIS example ($(MprisPlayerLacks) missing, or no MPRIS source)"
fi

Finish "the README's examples show the song $Runs times of $Runs"
