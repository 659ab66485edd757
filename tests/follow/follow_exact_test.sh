#!/usr/bin/env bash
# nowplaying-follow prints exactly the tool's line: one follower runs through the whole test while
# the stand-in serves songs given on its command line, then a real MPD, then real mpv players over
# MPRIS, through play, pause, seek, a change of song, a second player starting, the player
# quitting and the stand-in restarted. After each step the follower's last line comes to equal the
# tool's line less its CR, and stays equal while the position ticks; no line it prints repeats the
# one before it.
#
# Beside it, two followers of the song's own line (a template of every field, and waybar's JSON of
# it) come to hold, after each step through MPD and mpv, exactly what the player itself says it
# holds: mpc's tags and status, mpv's own properties over its IPC socket. Play, pause and stop
# each show in the state; with mpDris2 before MPD on mpv's bus the shown player changes, and the
# player's name with it. Each step waits for the lines to agree before the next is sent, so that
# each line is checked after its change and before the next; the time from a change of state sent
# to the player to the line that shows it is printed as a figure (median, max), not held to a bound,
# and through mpv, split at its news on the bus (its PropertiesChanged signal) into its part and
# the stand-in's and the follower's.
#
# The tool and the follower cannot be read at the same instant: a look holds when the follower's
# last line equals the tool's line just before it or just after it. While a song plays, a
# follower that lagged a tick behind would miss many looks in a row, and each look is given only
# a few tries.
#
# Usage: follow_exact_test.sh FOLLOWER STANDIN TOOL PIPE-BASE BENCH
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   BENCH: the bench folder, whose shell helpers start MPD and mpv.
# Exit status 0 when all holds, 1 when something fails, 77 when MPD, mpc, mpDris2, socat, jq or
# the MPRIS player's programs are missing.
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
Needs "mpdris2, socat, jq" mpDris2 socat jq
lacks=$(MprisPlayerLacks)
if [ -n "$lacks" ]; then
    echo "SKIP: $lacks is missing"
    exit 77
fi

scratch=$(mktemp -d /tmp/follow-exact.XXXXXX) || exit 1
standin_pid="" follower_pid="" fields_pid="" json_pid="" mpdris_pid=""
# shellcheck disable=SC2317 # run on exit
Cleanup() {
    local pid
    StopMprisPlayer
    StopMpdPlayer
    StopMpdris
    for pid in $standin_pid $follower_pid $fields_pid $json_pid; do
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

# The song's own fields, through two more followers of the song options beside it: a template of
# the fields, and waybar's JSON of the same template. Each line is stamped as it comes, so that the
# time from a command to the player to its line can be told.
fields='{title}|{artist}|{album}|{state}|{position}|{length}|{player}'
idle_line="i'm not playing anything.."
Stamp() {
    local line
    while IFS= read -r line; do
        printf '%s\t%s\n' "$EPOCHREALTIME" "$line"
    done
}
"$follower" --format "$fields" 2>/dev/null > >(Stamp >"$scratch/fields") &
fields_pid=$!
"$follower" --json waybar --format "$fields" 2>/dev/null > >(Stamp >"$scratch/json") &
json_pid=$!

# M:SS (or H:MM:SS) of whole seconds, as the tool writes times.
Clock() {
    local s=$1
    if ((s >= 3600)); then
        printf '%d:%02d:%02d' $((s / 3600)) $((s % 3600 / 60)) $((s % 60))
    else
        printf '%d:%02d' $((s / 60)) $((s % 60))
    fi
}
# What the player holds now, as "title|artist|album|state|position-seconds|length-seconds|player",
# or "idle" when it has no song in play or pause. MPD by its status and mpc's tags; mpv by its own
# IPC, on one connection kept open (mpv writes its events there too: a reply is told by its
# request_id).
MpdHolds() {
    local status state position length tags
    # MPD's own status, whose times are exact (mpc's status rounds them to whole seconds).
    status=$(printf 'status\nclose\n' | socat - UNIX-CONNECT:"$mpd_socket" 2>/dev/null)
    state=$(sed -n 's/^state: //p' <<<"$status")
    position=$(sed -n 's/^elapsed: \([0-9]*\).*/\1/p' <<<"$status")
    length=$(sed -n 's/^duration: \([0-9]*\).*/\1/p' <<<"$status")
    if [ "$state" != play ] && [ "$state" != pause ]; then
        echo idle
        return
    fi
    [ "$state" = play ] && state=playing || state=paused
    # In mpc's format | means "or", and [ ] leaves out a tag that is missing.
    tags=$("${mpc[@]}" -f $'[%title%]\t[%artist%]\t[%album%]' current | tr '\t' '|')
    echo "$tags|$state|$position|$length|${1:-mpd}"
}
# A request's id: the microseconds of its sending, unique where a counter kept in $( ) is not.
MpvAsk() {
    local reply request=${EPOCHREALTIME/./}
    printf '{"command":["get_property","%s"],"request_id":%d}\n' "$1" "$request" \
        >&"${MPV_IPC[1]}"
    while IFS= read -r -t 10 reply <&"${MPV_IPC[0]}"; do
        if [ "$(jq -r '.request_id // empty' <<<"$reply")" = "$request" ]; then
            jq -c '.data' <<<"$reply"
            return 0
        fi
    done
    echo null
}
# MpvCommand ARGS: has mpv run the command (its JSON array's inside) and waits for its answer.
MpvCommand() {
    local reply request=${EPOCHREALTIME/./}
    printf '{"command":[%s],"request_id":%d}\n' "$1" "$request" >&"${MPV_IPC[1]}"
    while IFS= read -r -t 10 reply <&"${MPV_IPC[0]}"; do
        [ "$(jq -r '.request_id // empty' <<<"$reply")" = "$request" ] && return 0
    done
    Fail "mpv did not answer $1"
}
MpvHolds() {
    local idle metadata pause position length
    idle=$(MpvAsk idle-active)
    if [ "$idle" = true ]; then
        echo idle
        return
    fi
    metadata=$(MpvAsk metadata) pause=$(MpvAsk pause)
    position=$(MpvAsk time-pos) length=$(MpvAsk duration)
    jq -rn --argjson m "$metadata" --argjson pause "$pause" --argjson position "$position" \
        --argjson length "$length" '
        def tag($name): [$m | to_entries[] | select(.key | ascii_downcase == $name) | .value][0]
            // "";
        [tag("title"), tag("artist"), tag("album"), (if $pause then "paused" else "playing" end),
         ($position | floor), ($length | floor), "mpv"] | map(tostring) | join("|")'
}

# mpDris2 before the test's MPD, on mpv's bus, with no notices or media keys (which would ask
# for services the bus does not have); waits (bounded) until the bus has it.
mpd_name="Music Player Daemon" # mpDris2's own Identity
StartMpdris() {
    printf '[Bling]\nnotify = False\nmmkeys = False\n' >"$scratch/mpDris2.conf"
    DBUS_SESSION_BUS_ADDRESS=$bus_address MPD_HOST=$mpd_socket mpDris2 \
        --config="$scratch/mpDris2.conf" </dev/null >/dev/null 2>"$scratch/mpdris.err" &
    mpdris_pid=$!
    for _ in $(seq 200); do
        "${player[@]}" --list-all 2>/dev/null | grep -qx mpd && return 0
        sleep 0.05
    done
    why="mpDris2 did not show on the bus: $(cat "$scratch/mpdris.err")"
    return 1
}
StopMpdris() {
    if [ -n "$mpdris_pid" ]; then
        kill "$mpdris_pid" 2>/dev/null
        wait "$mpdris_pid" 2>/dev/null
        mpdris_pid=""
    fi
}

# The template's line and waybar's object for what a player holds.
ExpectedLine() {
    local title artist album state position length player
    if [ "$1" = idle ]; then
        echo "$idle_line"
        return
    fi
    IFS='|' read -r title artist album state position length player <<<"$1"
    echo "$title|$artist|$album|$state|$(Clock "$position")|$(Clock "$length")|$player"
}
# Whether waybar's object holds each field of what the player holds: the text the template's line
# (nothing in these tags for Pango to escape), alt and class the state, the tooltip the tags a line
# each then the player, the state and the times, the percentage that of the whole second shown.
JsonHolds() {
    local holds=$1 object=$2 title artist album state position length player
    if [ "$holds" = idle ]; then
        jq -e --arg text "i&#39;m not playing anything.." \
            '. == {text: $text, alt: "idle", class: "idle", tooltip: "", percentage: 0}' \
            <<<"$object" >/dev/null
        return
    fi
    IFS='|' read -r title artist album state position length player <<<"$holds"
    jq -e --arg text "$(ExpectedLine "$holds")" --arg state "$state" \
        --arg tooltip "$(printf '%s\n' "$title" "$artist" "$album" | sed '/^$/d'
        echo "$player $state $(Clock "$position")/$(Clock "$length")")" \
        --argjson low $((100 * position / length)) --argjson high $((100 * (position + 1) / length)) \
        '.text == $text and .alt == $state and .class == $state and .tooltip == $tooltip and
         .percentage >= $low and .percentage <= $high' <<<"$object" >/dev/null
}
# Whether both followers' last lines hold what the player (mpd or mpv, and for MPD through
# MPRIS its player's name) holds just before or just after they are read.
FieldsLook() {
    local before after line object candidates holds
    before=$("${1}Holds" "${2:-}")
    line=$(tail -n 1 "$scratch/fields" | cut -f 2-)
    object=$(tail -n 1 "$scratch/json" | cut -f 2-)
    after=$("${1}Holds" "${2:-}")
    candidates=("$before" "$after")
    # mpDris2 tells MPD's position rounded to the second (it reads MPD's whole-second time):
    # through it, the second after MPD's own holds too.
    if [ -n "${2:-}" ] && [ "$after" != idle ]; then
        candidates+=("$(awk -F '|' -v OFS='|' '{ $5 += 1; print }' <<<"$after")")
    fi
    for holds in "${candidates[@]}"; do
        if [ "$line" = "$(ExpectedLine "$holds")" ] && JsonHolds "$holds" "$object"; then
            return 0
        fi
    done
    shown_fields="line '$line', object '$object'; the player '$before' then '$after'"
    return 1
}
# FieldsAgree STEP PLAYER [NAME] [SENT]: after the step, the followers come to hold what the player
# holds (within 10 seconds: the news takes its time to reach the stand-in) and keep to it across a
# tick of the position while it plays. With SENT (when the step's command was sent, in
# $EPOCHREALTIME), the time from it to the first line showing the step's state goes in the figures.
FieldsAgree() {
    local step=$1 player=$2 name=${3:-} sent=${4:-} look try state
    for ((try = 0; try < 500; try++)); do
        FieldsLook "$player" "$name" && break
        sleep 0.02
    done
    if ((try == 500)); then
        Fail "$step: the song's fields are not the player's: $shown_fields"
        return
    fi
    if [ -n "$sent" ]; then
        state=$(tail -n 1 "$scratch/fields" | cut -f 2- | cut -d '|' -f 4)
        awk -F '\t' -v sent="$sent" -v state="$state" -v idle="$idle_line" '
            $1 > sent { split($2, f, "|"); if (f[4] == state || $2 == idle) {
                printf "%.0f %s %s\n", ($1 - sent) * 1000000, sent, $1; exit } }' \
            "$scratch/fields" \
            >>"$scratch/delays.$player"
    fi
    for ((look = 0; look < 6; look++)); do
        for ((try = 0; try < 5; try++)); do
            FieldsLook "$player" "$name" && break
            sleep 0.01
        done
        if ((try == 5)); then
            Fail "$step: the song's fields fell behind the player's: $shown_fields"
            return
        fi
        sleep 0.2
    done
}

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
metaflac --set-tag=ALBUM="Tone Album" "$scratch/first.flac"
MpdPlayerIn "$scratch"
mkdir "$scratch/music" && cp "$scratch/first.flac" "$scratch/second.flac" "$scratch/music/"
if StartMpdPlayer first.flac "add second.flac" play; then
    StartStandin --mpd "$mpd_socket"
    Agrees "MPD playing"
    FieldsAgree "MPD playing" Mpd
    sent=$EPOCHREALTIME
    "${mpc[@]}" pause >/dev/null
    Agrees "MPD paused"
    FieldsAgree "MPD paused" Mpd "" "$sent"
    "${mpc[@]}" seek 0:20 >/dev/null
    Agrees "MPD sought while paused"
    FieldsAgree "MPD sought while paused" Mpd
    sent=$EPOCHREALTIME
    "${mpc[@]}" play >/dev/null
    FieldsAgree "MPD playing again" Mpd "" "$sent"
    "${mpc[@]}" seek 0:05 >/dev/null
    Agrees "MPD sought while playing"
    FieldsAgree "MPD sought while playing" Mpd
    sent=$EPOCHREALTIME
    "${mpc[@]}" stop >/dev/null
    Agrees "MPD stopped"
    FieldsAgree "MPD stopped" Mpd "" "$sent"
    sent=$EPOCHREALTIME
    "${mpc[@]}" play >/dev/null
    Agrees "MPD playing after its stop"
    FieldsAgree "MPD playing after its stop" Mpd "" "$sent"
    "${mpc[@]}" next >/dev/null
    Agrees "MPD's next song"
    FieldsAgree "MPD's next song" Mpd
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
# It answers the test's own questions over its IPC socket, and stays when stopped.
if StartMprisPlayer "$scratch" "$scratch/first.flac" --loop-playlist=inf --playlist-start=1 \
    --idle=yes --input-ipc-server="$scratch/mpv.socket" "$scratch/second.flac" &&
    coproc MPV_IPC { exec socat - UNIX-CONNECT:"$scratch/mpv.socket"; }; then
    player=(env DBUS_SESSION_BUS_ADDRESS="$bus_address" playerctl)
    # The players' news as the bus carried it, so that the figures can tell mpv's own part of a
    # change's time from the stand-in's and the follower's.
    if command -v dbus-monitor >/dev/null; then
        dbus-monitor --address "$bus_address" "type='signal',member='PropertiesChanged'" \
            >"$scratch/signals" 2>/dev/null &
        monitor_pid=$!
    fi
    DBUS_SESSION_BUS_ADDRESS=$bus_address StartStandin --mpris
    Agrees "mpv playing"
    FieldsAgree "mpv playing" Mpv
    sent=$EPOCHREALTIME
    "${player[@]}" pause
    Agrees "mpv paused"
    FieldsAgree "mpv paused" Mpv "" "$sent"
    "${player[@]}" position 20
    Agrees "mpv sought while paused"
    FieldsAgree "mpv sought while paused" Mpv
    sent=$EPOCHREALTIME
    "${player[@]}" play
    FieldsAgree "mpv playing again" Mpv "" "$sent"
    "${player[@]}" position 5
    Agrees "mpv sought while playing"
    FieldsAgree "mpv sought while playing" Mpv
    "${player[@]}" next
    Agrees "mpv's next song"
    FieldsAgree "mpv's next song" Mpv

    # MPD through mpDris2 beside mpv, on the same bus: the shown player changes, and its name
    # with it.
    if StartMpdPlayer first.flac play && StartMpdris; then
        MpvCommand '"set_property","pause",true'
        FieldsAgree "mpv paused, MPD playing through MPRIS" Mpd "$mpd_name"
        "${mpc[@]}" pause >/dev/null
        FieldsAgree "both paused: MPD the last active" Mpd "$mpd_name"
        MpvCommand '"set_property","pause",false'
        FieldsAgree "mpv playing again beside MPD paused" Mpv
        "${mpc[@]}" play >/dev/null
        FieldsAgree "MPD playing again beside mpv" Mpd "$mpd_name"
        StopMpdris
        StopMpdPlayer
        FieldsAgree "mpDris2 gone" Mpv
        sent=$EPOCHREALTIME
        MpvCommand '"stop"'
        Agrees "mpv stopped"
        FieldsAgree "mpv stopped" Mpv "" "$sent"
    else
        Fail "$why"
    fi
    if StartMoreMprisPlayers 1 "$scratch/first.flac"; then
        Agrees "a second player started"
    else
        Fail "$why"
    fi
    StopStandin
    DBUS_SESSION_BUS_ADDRESS=$bus_address StartStandin --mpris
    Agrees "the stand-in restarted on MPRIS"
    if [ -n "${monitor_pid-}" ]; then
        kill "$monitor_pid" 2>/dev/null
        wait "$monitor_pid" 2>/dev/null
    fi
    StopMprisPlayer
    Agrees "the players quit"
    StopStandin
else
    Fail "$why"
fi
Agrees "the stand-in stopped at last"

# The figures: from a command to the player to the follower's first line showing its state.
Spread() { # the median and the max of the numbers on standard input, in microseconds
    sort -n | awk '{ d[NR] = $1 } END {
        printf "median %d us, max %d us (%d changes)", d[int((NR + 1) / 2)], d[NR], NR }'
}
for player in Mpd Mpv; do
    if [ -s "$scratch/delays.$player" ]; then
        printf '%s: a change of state to the line: %s\n' "${player,,}" \
            "$(cut -d ' ' -f 1 "$scratch/delays.$player" | Spread)"
        # Through mpv, the same changes from the player's last news on the bus before the line.
        if [ "$player" = Mpv ] && [ -s "$scratch/signals" ]; then
            awk 'FNR == NR { if (match($0, /^signal time=[0-9.]+/))
                                 news[++n] = substr($0, 13, RLENGTH - 12); next }
                 { last = ""; for (i = 1; i <= n; i++)
                       if (news[i] + 0 > $2 + 0 && news[i] + 0 <= $3 + 0) last = news[i]
                   if (last != "") { printf "%.0f %.0f\n", ($3 - last) * 1000000, (last - $2) * 1000000 } }' \
                "$scratch/signals" "$scratch/delays.$player" >"$scratch/news.$player"
            if [ -s "$scratch/news.$player" ]; then
                printf 'mpv: its news on the bus to the line: %s; the command sent to its news: %s\n' \
                    "$(cut -d ' ' -f 1 "$scratch/news.$player" | Spread)" \
                    "$(cut -d ' ' -f 2 "$scratch/news.$player" | Spread)"
            fi
        fi
    else
        Fail "no change of state was timed through $player"
    fi
done

# Each line is a change; the follower says nothing on stderr while a stand-in serves it, and only
# that none does when none does.
repeats=$(awk 'NR > 1 && $0 == previous { print NR ": " $0 } { previous = $0 }' "$scratch/lines")
[ -z "$repeats" ] || Fail "lines repeat the one before them: $repeats"
[ "$(wc -l <"$scratch/lines")" -gt 10 ] || Fail "too few lines: $(cat "$scratch/lines")"

Finish "nowplaying-follow printed the tool's line at each step"
