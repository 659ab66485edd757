# The MPD the bench measures against: an MPD of the bench's own, on a socket in a scratch folder,
# with a null output. Sourced by bench/run, bench/mpd_road and the stand-in's system-call count
# (tests/footprint).
#
#   MpdPlayerIn FOLDER        where it lives: sets mpd_folder, mpd_socket (FOLDER/mpd.socket) and
#                             mpc (the mpc command for it, an array)
#   StartMpdPlayer SONG MPC-COMMAND...
#                             mpd on that socket, its music FOLDER/music, where SONG (a file name)
#                             lies; waits (bounded) until it answers, then has it add SONG to its
#                             queue and runs each MPC-COMMAND (one argument: "play", "repeat on").
#                             Sets mpd_pid; on failure returns 1 with the reason in $why
#   StopMpdPlayer             ends it

mpd_folder="" mpd_socket="" mpd_pid="" mpc=()

MpdPlayerIn() {
    mpd_folder=$1
    mpd_socket=$mpd_folder/mpd.socket
    mpc=(mpc --host="$mpd_socket")
}

StartMpdPlayer() {
    local folder=$mpd_folder song=$1 command words
    shift
    cat >"$folder/mpd.conf" <<CONF
music_directory "$folder/music"
playlist_directory "$folder"
db_file "$folder/mpd.db"
state_file "$folder/mpd.state"
pid_file "$folder/mpd.pid"
log_file "$folder/mpd.log"
bind_to_address "$mpd_socket"
zeroconf_enabled "no"
audio_output {
  type "null"
  name "silence"
}
CONF
    mpd --no-daemon "$folder/mpd.conf" </dev/null >/dev/null 2>"$folder/mpd.err" &
    mpd_pid=$!
    for _ in $(seq 100); do
        "${mpc[@]}" status >/dev/null 2>&1 && break
        sleep 0.05
    done
    local answered=true
    "${mpc[@]}" --wait update >/dev/null && "${mpc[@]}" add "$song" >/dev/null || answered=false
    for command in "$@"; do
        read -r -a words <<<"$command"
        $answered && "${mpc[@]}" "${words[@]}" >/dev/null || answered=false
    done
    if ! $answered; then
        why="mpd did not come to play: $(cat "$folder/mpd.err" "$folder/mpd.log" 2>/dev/null)"
        return 1
    fi
}

StopMpdPlayer() {
    if [ -n "$mpd_pid" ]; then
        kill "$mpd_pid" 2>/dev/null || true
        wait "$mpd_pid" 2>/dev/null || true
        mpd_pid=""
    fi
}
