# shellcheck shell=bash
# Sourced by the stand-in's counts (standin_calls_test.sh, standin_heap_test.sh,
# standin_idle_test.sh): the check of their usage, the counts' helpers (bench/valgrind_counts.sh,
# which COUNTS names), the bench's MPRIS and MPD players beside them, and the MPD that serves a
# count.

if [ $# -ne 0 ]; then
    echo "usage: $0 (STANDIN, TOOL, COUNTS in the environment)" >&2
    exit 2
fi
# shellcheck source=../../bench/valgrind_counts.sh
source "$COUNTS"
# shellcheck source=../../bench/mpris_player.sh
source "$(dirname "$COUNTS")/mpris_player.sh"
# shellcheck source=../../bench/mpd_player.sh
source "$(dirname "$COUNTS")/mpd_player.sh"

# Whether an MPD of the test's own can serve a count: mpd, mpc, the song's tools and the stand-in's
# MPD source are there.
CanServeMpd() {
    command -v mpd >/dev/null && command -v mpc >/dev/null && [ -z "$(MprisPlayerLacks)" ] &&
        "$STANDIN" --help | grep -c -- --mpd >/dev/null
}

# StartServedMpd TITLE: an MPD of the test's own, paused in a song of TITLE by "Quiet Harbour";
# sets served_arguments to the stand-in's arguments that serve it. Fail (the sourcing script's)
# ends the test when it cannot.
StartServedMpd() {
    mkdir -p "$count_scratch/music"
    MakeToneSong "$count_scratch/music/served.flac" "$1" "Quiet Harbour" ||
        Fail "the song for MPD could not be made"
    MpdPlayerIn "$count_scratch"
    StartMpdPlayer served.flac play pause || Fail "$why"
    # shellcheck disable=SC2034 # the sourcing script's
    served_arguments=(--mpd="$count_scratch/mpd.socket")
}
