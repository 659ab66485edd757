#!/usr/bin/env bash
# nowplaying-follow's memory stays flat however many lines it prints: the bench's scripted player
# (follow-ticks) sends it 20,000 records, each once the line before it is read, and its resident
# set at the end is no larger than after its first line; and the same for 20,000 song messages
# printed as waybar's JSON cut to a width.
#
# Usage: follow_memory_test.sh FOLLOW-TICKS FOLLOWER PIPE-BASE
#   FOLLOWER: the test copy of nowplaying-follow, whose pipe lives under PIPE-BASE.
# Exit status 0 when it holds, 1 when it does not or the run fails.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 FOLLOW-TICKS FOLLOWER PIPE-BASE" >&2
    exit 2
fi
ticks=$1 follower=$2
socket=$3/os2pipe-$(id -u)/wavo
out=$(mktemp)
trap 'rm -f "$out" "$socket"' EXIT
# The scripted player makes the pipe folder; the base folder above it is made as /tmp is.
[ -d "$3" ] || { mkdir -p "$3" && chmod 1777 "$3"; }

# The tool's line, and the song's own in waybar's JSON cut to a width (follow-ticks --song).
for mode in "" --song; do
    if ! "$ticks" $mode "$socket" "$follower" 20000 >"$out"; then
        echo "the follower's run${mode:+ ($mode)} failed:" >&2
        cat "$out" >&2
        exit 1
    fi
    # The samples: after line N, VmRSS kB, VmHWM kB.
    read -r first last < <(awk 'NF == 3 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ {
            if (!seen) { first = $2; seen = 1 }
            last = $2
        } END { print first + 0, last + 0 }' "$out")
    if [ "$first" -eq 0 ] || [ "$last" -gt "$first" ]; then
        echo "the follower's resident set${mode:+ ($mode)} grew from $first kB after its first" \
            "line to $last kB:" >&2
        cat "$out" >&2
        exit 1
    fi
    echo "resident set${mode:+ ($mode)} after the first line $first kB, after 20,000 lines" \
        "$last kB"
done
