# The MPRIS player the bench measures against: mpv with the mpv-mpris script, playing a tone on a
# session bus of the bench's own (the developer's own session bus is never touched). Sourced by
# bench/run and bench/mpris_road.
#
#   MprisPlayerLacks          prints what is missing to run it; nothing when all is there
#   MakeToneSong FILE TITLE ARTIST
#                             30 s of a tone at FILE (a .flac), with those two tags
#   StartMprisPlayer FOLDER SONG MPV-OPTION...
#                             dbus-daemon on a socket in FOLDER, then mpv playing SONG on that
#                             bus with the options; waits (bounded) until playerctl shows the
#                             song's title. Sets bus_address, bus_pid and mpv_pid; on failure
#                             returns 1 with the reason in $why
#   StartMoreMprisPlayers COUNT SONG
#                             COUNT more mpv on that bus, each paused in SONG, as the other players
#                             of a desktop; waits (bounded) until playerctl sees them all
#   StopMprisPlayer           ends them all and the bus

mpris_script=""
for candidate in /usr/lib/mpv-mpris/mpris.so /etc/mpv/scripts/mpris.so; do
    if [ -e "$candidate" ]; then
        mpris_script=$candidate
        break
    fi
done
bus_address="" bus_pid="" mpv_pid="" more_pids=()

MprisPlayerLacks() {
    local program
    for program in dbus-daemon mpv playerctl sox metaflac; do
        if ! command -v "$program" >/dev/null; then
            echo "$program"
            return
        fi
    done
    if [ -z "$mpris_script" ]; then
        echo "mpv-mpris"
    fi
}

MakeToneSong() {
    sox -n -r 8000 -c 1 "$1" synth 30 sine 440 2>/dev/null &&
        metaflac --remove-all-tags --set-tag="TITLE=$2" --set-tag="ARTIST=$3" "$1"
}

# The title playerctl gives the player's song; nothing when it sees none.
MprisTitle() {
    DBUS_SESSION_BUS_ADDRESS=$bus_address playerctl metadata title 2>/dev/null || true
}

StartMprisPlayer() {
    local folder=$1 song=$2 title
    shift 2
    title=$(metaflac --show-tag=TITLE "$song" | sed 's/^TITLE=//')
    bus_address=unix:path=$folder/bus
    dbus-daemon --session --nofork --nopidfile --address="$bus_address" </dev/null >/dev/null \
        2>"$folder/bus.err" &
    bus_pid=$!
    for _ in $(seq 100); do
        [ -S "$folder/bus" ] && break
        sleep 0.05
    done
    if [ ! -S "$folder/bus" ]; then
        why="dbus-daemon did not start: $(cat "$folder/bus.err")"
        return 1
    fi
    DBUS_SESSION_BUS_ADDRESS=$bus_address mpv --no-config --script="$mpris_script" --ao=null \
        --vo=null --really-quiet "$@" "$song" </dev/null >/dev/null 2>"$folder/mpv.err" &
    mpv_pid=$!
    for _ in $(seq 200); do
        [ "$(MprisTitle)" = "$title" ] && return 0
        sleep 0.05
    done
    why="mpv did not show on the bus: $(cat "$folder/mpv.err")"
    return 1
}

StartMoreMprisPlayers() {
    local count=$1 song=$2
    for _ in $(seq "$count"); do
        DBUS_SESSION_BUS_ADDRESS=$bus_address mpv --no-config --script="$mpris_script" \
            --ao=null --vo=null --really-quiet --pause "$song" </dev/null >/dev/null 2>&1 &
        more_pids+=($!)
    done
    for _ in $(seq 200); do
        [ "$(DBUS_SESSION_BUS_ADDRESS=$bus_address playerctl --list-all 2>/dev/null | wc -l)" \
            -ge $((count + 1)) ] && return 0
        sleep 0.05
    done
    why="the other players did not all show on the bus"
    return 1
}

StopMprisPlayer() {
    local pid
    for pid in "${more_pids[@]}" "$mpv_pid" "$bus_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    mpv_pid="" bus_pid="" more_pids=()
}
