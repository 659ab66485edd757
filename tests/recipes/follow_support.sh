# shellcheck shell=bash
# Sourced, after recipe_support.sh, by the tests that run a recipe of `nowplaying-follow` in the
# real bar: the follower on the bars' PATH, the follower's recipe out of README.md (whose polling
# recipe for the same bar begins with the same line), the idle line, and the change of song that
# the bar must show within a second.
# shellcheck disable=SC2154 # scratch, readme: set by recipe_support.sh's Begin

# What the follower shows while no player serves.
# shellcheck disable=SC2034 # the sourcing script's
readonly IdleLine="i'm not playing anything.."

# Ends the test with status 2 unless it is given its six arguments.
CheckFollowArguments() {
    if [ $# -ne 6 ]; then
        echo "usage: $0 FOLLOWER STANDIN TOOL PIPE-BASE README PAGE" >&2
        exit 2
    fi
}

# FollowBegin FOLLOWER STANDIN TOOL PIPE-BASE README PAGE: Begin, with the follower's test copy
# as `nowplaying-follow` beside the tool on the PATH.
FollowBegin() {
    local follower
    follower=$(realpath "$1")
    shift
    Begin "$@"
    ln -s "$follower" "$scratch/bin/nowplaying-follow"
}

# Sets recipe to README.md's indented block that begins with the line FIRST and runs
# nowplaying-follow (with OPTIONS, where given: the first such block that holds them), which
# nowplaying-follow(1) must give too and which sets no interval to poll at (tmux's status-interval
# is how often tmux draws its status: it starts a command of `#(...)` again only once it ended);
# ends the test when README.md lacks it.
FollowRecipe() {
    recipe=$(awk -v first="    $1" -v wanted="nowplaying-follow${2:+ $2}" '
        $0 == first { inside = 1; block = "" }
        inside && !/^    / { inside = 0; if (index(block, wanted)) exit; block = "" }
        inside { block = block substr($0, 5) "\n" }
        END { if (index(block, wanted)) printf "%s", block }' "$readme")
    if [ -z "$recipe" ]; then
        Fail "README.md gives no block beginning with '$1' that runs nowplaying-follow"
        Finish ""
    fi
    PageGives "$recipe" ||
        Fail "nowplaying-follow(1) does not give README.md's recipe: $recipe"
    if grep -i interval <<<"$recipe" | grep -qvE '^(interval=persist|set -g status-interval 1)$'; then
        Fail "the recipe polls: $recipe"
    fi
}

# ChangeSong ARTIST TITLE LENGTH POSITION: the song changes as a user's would when they start
# another player: the stand-in serving the song shown stops, and another serves this one. Sets
# changed to the moment it started (Now).
ChangeSong() {
    StopPlayer
    changed=$(Now)
    StartPlayer "$@"
}

# Fails unless the moment SHOWN (Now) is within a second of the change of song: a bar that
# polled would show it only at its next poll.
ShownWithinASecond() {
    local took=$(($1 - changed))
    [ "$took" -le 1000000 ] ||
        Fail "the bar showed the new song $((took / 1000)) ms after it changed"
}

# FirstShown LOOK TEXT: waits until LOOK (PolybarsAlike, WaybarsAlike) sees the recipe's bar show
# what the expected bar shows, TEXT; ends the test when it does not come to, as nothing else can be
# checked then.
FirstShown() {
    if ! WaitFor "$1"; then
        Fail "the recipe's bar did not come to show: $2"
        Finish ""
    fi
}

# NextShown LOOK TEXT: as FirstShown, for the song after the change, which the bar must show within
# a second of it (ShownWithinASecond); fails when it does not come to show it.
NextShown() {
    if WaitFor "$1"; then
        ShownWithinASecond "$shown"
    else
        Fail "the recipe's bar did not come to show the next song: $2"
    fi
}

# StartSong ARTIST TITLE LENGTH POSITION [--paused]: the stand-in serves the song, as a user's
# player would; ends the test when it does not. The tool's line cuts a long title, so the stand-in
# is known to serve once the tool names the artist.
StartSong() {
    Start "$standin" --artist "$1" --title "$2" --length "$3" --position "$4" ${5:+"$5"} \
        2>"$scratch/player.err"
    player=$!
    if ! WaitFor ServesOrEnded "\"$1: " || ! kill -0 "$player" 2>/dev/null; then
        Fail "the stand-in did not serve $socket: $(cat "$scratch/player.err")"
        Finish ""
    fi
}
