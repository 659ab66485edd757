#!/usr/bin/env bash
# The tmux recipe that README.md and nowplaying(1) give, run in a real tmux: its configuration is
# the recipe alone, and its status line is read as a user sees it, drawn by a tmux client on a
# terminal (a pane of a second tmux, whose screen capture-pane reads back with its colours). A
# long UTF-8 song shows whole, its time too, and tags that tmux would read as a style, a format
# or a command show as they are, with nothing run.
#
# Usage: tmux_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when tmux or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
Needs "tmux, mandoc" tmux mandoc
Begin "$@"

readonly Recipe=(
    "set -g status-right '#(nowplaying | tr -d \"\\r\" | sed \"s/##/&&/g\")'"
    "set -g status-right-length 255"
    "set -g status-interval 5"
)
# The form that only takes the CR off: tmux cuts it at 40 columns and reads the tags' '#'.
readonly BareRecipe=("set -g status-right '#(nowplaying | tr -d \"\\r\")'")
# Artist|title: a long UTF-8 song, and tags holding a tmux style, a format and a command.
readonly Songs=(
    'ずっと真夜中でいいのに。|秒針を噛む (Live in Tokyo)'
    'Q #[bg=red]R #{host} ##[x] #|#(touch ~/made) #'
)

# The recipe is the documents' own.
DocumentsGive "${Recipe[@]}"

# The terminal: a pane of an outer tmux, 200 columns wide, in which a client of the tmux under
# test runs on the recipe's configuration. Each start has sockets of its own, so that no client
# meets a server of the one before on its way out.
runs=0
StartTmux() {
    runs=$((runs + 1))
    outer=$scratch/outer.$runs inner=$scratch/inner.$runs
    printf '%s\n' "$@" >"$scratch/tmux.conf"
    tmux_servers+=("$inner" "$outer")
    tmux -S "$outer" -f /dev/null new-session -d -s terminal -x 200 -y 5 \
        "tmux -S '$inner' -f '$scratch/tmux.conf' new-session cat"
}

StopTmux() {
    [ -z "${inner-}" ] || tmux -S "$inner" kill-server 2>/dev/null
    [ -z "${outer-}" ] || tmux -S "$outer" kill-server 2>/dev/null
}

# The terminal's last line, the status line as drawn; with --styled, with the escape sequences
# of its colours and attributes.
StatusLine() {
    local styled=()
    [ "${1-}" != --styled ] || styled=(-e)
    tmux -S "$outer" capture-pane -p "${styled[@]}" -t terminal | tail -n 1
}

# Waits until the status shows the song's line, at least its start, and prints what it shows.
ShownStatus() {
    WaitFor ShowsSongOrEnded
    StatusLine --styled 2>&1
}
# shellcheck disable=SC2317 # run through WaitFor
ShowsSongOrEnded() {
    ! tmux -S "$outer" has-session 2>/dev/null || [[ $(StatusLine) == *'-[ playing "'* ]]
}

# Shows each song in a tmux on the configuration given; writes what went wrong to the file
# $scratch/faults, one line each.
StatusFaults() {
    local song artist title shown
    for song in "${Songs[@]}"; do
        artist=${song%%|*} title=${song#*|}
        StartPlayer "$artist" "$title" 10:04 2:23
        StartTmux "$@"
        shown=$(ShownStatus)
        # The line ends the status as it is, with no change of style inside it.
        [[ $shown == *"$song_line" ]] ||
            echo "'$artist: $title' shows as: $(cat -v <<<"$shown")" >>"$scratch/faults"
        [ ! -e "$HOME/made" ] || echo "'$artist: $title' made a file" >>"$scratch/faults"
        rm -f "$HOME/made"
        StopTmux
        StopPlayer
    done
}

: >"$scratch/faults"
StatusFaults "${Recipe[@]}"
[ ! -s "$scratch/faults" ] || Fail "with the recipe: $(cat "$scratch/faults")"

# The bare form cuts the first song's time and restyles and fills in the second's tags: the
# faults the recipe is for, and proof that the check above sees them.
: >"$scratch/faults"
StatusFaults "${BareRecipe[@]}"
[ "$(grep -c 'shows as' "$scratch/faults")" -eq "${#Songs[@]}" ] ||
    Fail "with '${BareRecipe[*]}' the check sees no fault: $(cat "$scratch/faults")"

Finish "the tmux recipe holds"
