#!/usr/bin/env bash
# README.md's i3blocks recipes for nowplaying-follow run in a real i3blocks against the stand-in
# playing a song whose tags hold the bytes JSON must escape: i3blocks writes only valid JSON, its
# block shows the song's line, then, with no interval in the recipe but `persist`, the next song's
# line within a second of the song's change, and nothing but the songs' lines and the idle line
# between them. The recipe is the tool's line (block nowplaying), or, with BLOCK=song in the
# environment (follow_i3blocks_song_test.sh), the song's own: a paused song shown by a template
# with the state's icon, and the next one cut to the recipe's width.
#
# What the user sees is what i3blocks writes to the bar (the i3bar protocol on its stdout): each
# line it writes is stamped with the moment it was read.
#
# Usage: follow_i3blocks_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and nowplaying-follow(1).
# Exit status 0 when all holds, 1 when something fails, 77 when i3blocks, jq or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_support.sh
. "$(dirname "$0")/follow_support.sh"
CheckFollowArguments "$@"
Needs "i3blocks, jq, mandoc" i3blocks jq mandoc
FollowBegin "$@"

readonly Block=${BLOCK:-nowplaying}
readonly Paused=$'\xe2\x8f\xb8' Cut=$'\xe2\x80\xa6'

FollowRecipe "[$Block]"
StartPlayer 'AC\nDC "Q" \ ' Song 3:25 1:02
if [ "$Block" = song ]; then
    first_line="$Paused AC\\nDC \"Q\" \\  - Song"
else
    first_line=$song_line
fi

# Writes each line FIFO gives to FILE, after the moment it was read (Now) and a space.
# shellcheck disable=SC2317 # run through Start
Stamp() {
    local line
    while IFS= read -r line; do
        printf '%s %s\n' "$(Now)" "$line"
    done <"$1" >"$2"
}
mkfifo "$scratch/bar"
Start Stamp "$scratch/bar" "$scratch/bar.stamped"
printf '%s\n' "$recipe" >"$scratch/i3blocks.conf"
# In a process group of its own, as i3bar runs it: i3blocks waits for its blocks to end, and i3bar
# ends them all at once with a signal to the group.
Start setsid i3blocks -c "$scratch/i3blocks.conf" >"$scratch/bar" 2>"$scratch/i3blocks.err"
i3blocks=$!

# The i3bar protocol as i3blocks writes it (StatusJson). Prints, for each status line, the moment
# it was read and the full_text of the recipe's block; fails on a line that is not valid JSON.
StatusTexts() {
    local number=0 stamp line json
    while read -r stamp line; do
        number=$((number + 1))
        StatusJson "$number" "$line" || return 1
        [ "$number" -lt 3 ] ||
            printf '%s %s\n' "$stamp" \
                "$(jq -r --arg block "$Block" '.[] | select(.name == $block) | .full_text' <<<"$json")"
    done <"$scratch/bar.stamped"
}

# shellcheck disable=SC2317 # run through WaitFor
Ended() {
    ! kill -0 "$1" 2>/dev/null
}

# Sets shown to the moment i3blocks first wrote LINE as the block's text after the change of song
# (0 before it); fails when it has not.
# shellcheck disable=SC2317 # run through WaitFor
Shows() {
    local stamp text
    while read -r stamp text; do
        if [ "$text" = "$1" ] && [ "$stamp" -ge "${changed:-0}" ]; then
            shown=$stamp
            return 0
        fi
    done < <(StatusTexts 2>/dev/null)
    return 1
}

WaitFor Shows "$first_line" || Fail "i3blocks did not come to show: $first_line"
if [ "$Block" = song ]; then
    ChangeSong 'Other "Band", a name past the width' 'Next \ Last' 4:10 0:07
    # 40 columns: the icon, a space, 37 of the text and the cut's mark.
    song_line="$Paused Other \"Band\", a name past the width -$Cut"
else
    ChangeSong 'Other "Band"' 'Next \ Last' 4:10 0:07
fi
if WaitFor Shows "$song_line"; then
    ShownWithinASecond "$shown"
else
    Fail "i3blocks did not come to show the next song: $song_line"
fi

if texts=$(StatusTexts); then
    while read -r _ text; do
        case $text in
            "$first_line" | "$IdleLine" | "$song_line" | "") ;;
            *) Fail "i3blocks showed '$text'" ;;
        esac
    done <<<"$texts"
else
    Fail "i3blocks wrote invalid JSON: $(cat "$scratch/bar.stamped")"
fi

# i3bar going away: the follower ends on the signal, and i3blocks with it.
kill -TERM -- "-$i3blocks"
{ WaitFor Ended "$i3blocks"; } 2>/dev/null ||
    Fail "i3blocks and its block did not end on SIGTERM to their group"
Stop "$i3blocks"

Finish "i3blocks shows each song through README.md's recipe for nowplaying-follow [$Block]"
