#!/usr/bin/env bash
# README.md's waybar recipe run in a real waybar, in a headless sway of the test's own, against
# the stand-in playing a song whose tags hold Pango markup: waybar logs no error or warning, and
# shows the song's line with the markup as plain text.
#
# What the user sees is read off the screen with grim. A second bar at the bottom of the screen
# shows the expected line, read from a file and escaped for Pango there, so that it does not
# depend on the recipe's "escape"; the test waits until the recipe's bar at the top has the same
# pixels, and they are not blank. Markup that waybar acted on would be drawn bold or left out, and
# the bars would not match.
#
# sway refuses to run as root: run by root, the test runs itself again as another user
# (RunAgainAsUser).
#
# Usage: waybar_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when waybar, sway, grim or mandoc is
# missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
Needs "waybar, sway, grim, mandoc" waybar sway grim mandoc
RunAgainAsUser 3 "$@"
Begin "$@"

readonly Width=1000 Height=200 BarHeight=24
readonly Artist='Band <b>Bold</b> & "Q"'

Recipe '"custom/nowplaying": {'
StartPlayer "$Artist" Song 3:25 1:02

# The recipe's module in a bar, and the bar that shows the expected line, alike but for the text.
PangoEscaped "$song_line" >"$scratch/expected"
StartWaybarBeside "cat $scratch/expected"

if ! WaitFor WaybarsAlike; then
    Fail "the recipe's bar did not come to show: $song_line"
fi
CheckWaybarLog

Finish "waybar shows the song through README.md's recipe"
