# shellcheck shell=bash
# Sourced by the stand-in's system-call counts (standin_calls_test.sh, standin_idle_test.sh): the
# check of their usage, the counts' helpers (bench/valgrind_counts.sh, which COUNTS names) and the
# bench's MPRIS and MPD players beside them.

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
