#!/usr/bin/env bash
# README.md's waybar recipe for nowplaying-follow run in a real waybar, in a headless sway of the
# test's own, against the stand-in playing a song whose tags hold Pango markup: waybar logs no
# error or warning and shows the song's line with the markup as plain text; then, with no interval
# in the recipe, the next song's line within a second of the song's change.
#
# What the user sees is read off the screen with grim, as waybar_test.sh does: a second bar at the
# bottom of the screen shows the expected line, escaped for Pango there, and the test waits until
# the recipe's bar at the top has the same pixels, and they are not blank. The second bar follows
# the file of expected lines (tail -F), so that it too shows each one as it is written.
#
# sway refuses to run as root: run by root, the test runs itself again as another user
# (RunAgainAsUser).
#
# Usage: follow_waybar_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and nowplaying-follow(1).
# Exit status 0 when all holds, 1 when something fails, 77 when waybar, sway, grim or mandoc is
# missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_support.sh
. "$(dirname "$0")/follow_support.sh"
CheckFollowArguments "$@"
Needs "waybar, sway, grim, mandoc" waybar sway grim mandoc
RunAgainAsUser 4 "$@"
FollowBegin "$@"

readonly Width=1000 Height=200 BarHeight=24

FollowRecipe '"custom/nowplaying": {'
StartPlayer 'Band <b>Bold</b> & "Q"' Song 3:25 1:02

# Appends the line the bar must now show to the file the expected bar follows.
Expect() {
    PangoEscaped "$song_line" >>"$scratch/expected"
}
Expect
StartWaybarBeside "tail -n 1 -F $scratch/expected"

FirstShown WaybarsAlike "$song_line"
CheckWaybarLog

ChangeSong 'Other <i>Band</i>' 'Next & Last' 4:10 0:07
Expect
NextShown WaybarsAlike "$song_line"

Finish "waybar shows each song through README.md's recipe for nowplaying-follow"
