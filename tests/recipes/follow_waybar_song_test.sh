#!/usr/bin/env bash
# README.md's waybar recipe for the song's own line of nowplaying-follow, as waybar's JSON with
# its CSS rule for a paused song, run in a real waybar, in a headless sway of the test's own,
# against the stand-in playing a paused song whose tags hold Pango markup: waybar logs no error or
# warning and shows the recipe's template of the song, the markup as plain text, in the paused
# song's color (its state as the module's class); then, with no interval in the recipe, the next
# song's within a second of the song's change.
#
# What the user sees is read off the screen with grim, as waybar_test.sh does: a second bar at the
# bottom of the screen shows the expected text, escaped for Pango there, with the class paused and
# the recipe's CSS rule for its own module, and the test waits until the recipe's bar at the top
# has the same pixels, and they are not blank. The second bar follows the file of expected lines
# (tail -F), so that it too shows each one as it is written.
#
# sway refuses to run as root: run by root, the test runs itself again as another user
# (RunAgainAsUser).
#
# Usage: follow_waybar_song_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and nowplaying-follow(1).
# Exit status 0 when all holds, 1 when something fails, 77 when waybar, sway, grim, jq or mandoc
# is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_support.sh
. "$(dirname "$0")/follow_support.sh"
CheckFollowArguments "$@"
Needs "waybar, sway, grim, jq, mandoc" waybar sway grim jq mandoc
RunAgainAsUser 4 "$@"
FollowBegin "$@"

readonly Width=1000 Height=200 BarHeight=24

FollowRecipe '"custom/nowplaying": {' "--json waybar"
style=$(RecipeBlock "#custom-nowplaying.paused {")
[ -n "$style" ] || Fail "README.md gives no CSS rule for #custom-nowplaying.paused"
PageGives "$style" || Fail "nowplaying-follow(1) does not give README.md's CSS rule: $style"
readonly Paused=$'\xe2\x8f\xb8'
StartPlayer 'Band <b>Bold</b> & "Q"' Song 3:25 1:02
song_text="$Paused Band <b>Bold</b> & \"Q\" - Song"

# Appends the object the expected bar must now show, its text escaped for Pango, to the file it
# follows.
Expect() {
    jq -cn --arg text "$(PangoEscaped "$song_text")" '{text: $text, class: "paused"}' \
        >>"$scratch/expected"
}
Expect
StartWaybarBeside "tail -n 1 -F $scratch/expected" '"return-type": "json",' \
    "$style
${style//#custom-nowplaying/#custom-expected}"

FirstShown WaybarsAlike "$song_text"
CheckWaybarLog

ChangeSong 'Other <i>Band</i>' 'Next & Last' 4:10 0:07
song_text="$Paused Other <i>Band</i> - Next & Last"
Expect
NextShown WaybarsAlike "$song_text"

Finish "waybar shows each song's own line, paused in gray, through README.md's JSON recipe"
