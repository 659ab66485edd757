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

if [ $# -ne 5 ]; then
    echo "usage: $0 STANDIN TOOL PIPE-BASE README PAGE" >&2
    exit 2
fi
standin=$1 tool=$2 socket="$3/os2pipe-$(id -u)/wavo" readme=$4 page=$5
for program in tmux mandoc; do
    if ! command -v "$program" >/dev/null; then
        echo "SKIP: $program is missing (Debian packages tmux, mandoc)"
        exit 77
    fi
done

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
readonly Bound=1200 # polls of 0.05 s: a minute, for a busy machine

failures=0
Fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
player=""
Cleanup() {
    StopTmux
    [ -z "$player" ] || kill "$player" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap Cleanup EXIT
trap 'exit 1' HUP INT TERM

# The recipe is the documents' own.
page_text=$(mandoc -T ascii "$page" | sed 's/.\x08//g')
for line in "${Recipe[@]}"; do
    grep -qF -- "$line" "$readme" || Fail "README.md does not give: $line"
    grep -qF -- "$line" <<<"$page_text" || Fail "nowplaying(1) does not give: $line"
done

# tmux and its jobs live in the scratch folder alone, in a UTF-8 locale and the POSIX shell
# (not the user's login shell), with the test copy as `nowplaying` on their PATH.
export HOME=$scratch/home LC_ALL=C.UTF-8 SHELL=/bin/sh PATH="$scratch/bin:$PATH"
mkdir "$HOME" "$scratch/bin"
ln -s "$tool" "$scratch/bin/nowplaying"
cd "$scratch" || exit 1

StartPlayer() {
    "$standin" --artist "$1" --title "$2" --length 10:04 --position 2:23 --paused \
        2>"$scratch/player.err" &
    player=$!
    for _ in $(seq "$Bound"); do
        kill -0 "$player" 2>/dev/null || break
        [ -S "$socket" ] && return 0
        sleep 0.05
    done
    Fail "the stand-in did not serve $socket: $(cat "$scratch/player.err")"
    return 1
}

StopPlayer() {
    kill "$player"
    wait "$player"
    player=""
}

# The terminal: a pane of an outer tmux, 200 columns wide, in which a client of the tmux under
# test runs on the recipe's configuration. Each start has sockets of its own, so that no client
# meets a server of the one before on its way out.
runs=0
StartTmux() {
    runs=$((runs + 1))
    outer=$scratch/outer.$runs inner=$scratch/inner.$runs
    printf '%s\n' "$@" >"$scratch/tmux.conf"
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
    for _ in $(seq "$Bound"); do
        tmux -S "$outer" has-session 2>/dev/null || break
        case $(StatusLine) in *'-[ playing "'*) break ;; esac
        sleep 0.05
    done
    StatusLine --styled 2>&1
}

# Shows each song in a tmux on the configuration given; writes what went wrong to the file
# $scratch/faults, one line each.
StatusFaults() {
    local song artist title expected shown
    for song in "${Songs[@]}"; do
        artist=${song%%|*} title=${song#*|}
        expected="-[ playing \"$artist: $title\" (2:23/10:04)"
        StartPlayer "$artist" "$title" || return
        StartTmux "$@"
        shown=$(ShownStatus)
        # The line ends the status as it is, with no change of style inside it.
        [[ $shown == *"$expected" ]] ||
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

if [ "$failures" -ne 0 ]; then
    echo "$failures tmux recipe check(s) failed"
    exit 1
fi
echo "the tmux recipe holds"
