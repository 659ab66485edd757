# shellcheck shell=bash
# The stand-in that serves a road's hyperfine commands, one at a time, as a pipe has one player:
# sourced by bench/mpd_road and bench/mpris_road for their --serve-as setup, with road_scratch,
# road_standin and road_tool in the environment.
#
#   ServeRoadStandin SHOWN [ARGUMENT...]
#       stops the stand-in started last (its pid in $road_scratch/standin.pid); given ARGUMENTs,
#       starts one with them, detached from hyperfine's handles, and waits until the tool's line
#       holds SHOWN. Exits 0, or 1 with what went wrong on stderr.

ServeRoadStandin() {
    local shown=$1 pid_file=$road_scratch/standin.pid
    shift
    if [ -s "$pid_file" ]; then
        kill "$(cat "$pid_file")" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$(cat "$pid_file")" 2>/dev/null || break
            sleep 0.02
        done
    fi
    : >"$pid_file"
    [ $# -gt 0 ] || exit 0
    setsid "$road_standin" "$@" </dev/null >/dev/null 2>>"$road_scratch/standin.err" &
    echo $! >"$pid_file"
    for _ in $(seq 200); do
        "$road_tool" | grep -qF "$shown" && exit 0
        sleep 0.02
    done
    echo "the tool does not show the song served by wavo-standin $*:" >&2
    "$road_tool" >&2
    cat "$road_scratch/standin.err" >&2
    exit 1
}
