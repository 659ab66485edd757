#!/usr/bin/env bash
# README.md's polybar recipe run in a real polybar, on an X screen of the test's own (Xvfb),
# against the stand-in playing a song whose tags hold polybar's colour and click-action tags:
# polybar logs no error or warning, and shows the song's line, the tags as plain text (the recipe
# takes their '%' off).
#
# What the user sees is read off the screen: Xvfb keeps its screen in a file (-fbdir). A second
# polybar at the bottom of the screen shows the expected line, read from a file; the test waits
# until the recipe's bar at the top has the same pixels, and they are not blank. A tag polybar
# acted on would be drawn as a colour or left out, and the bars would not match.
#
# Usage: polybar_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when polybar, Xvfb or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
Needs "polybar, xvfb, mandoc" polybar Xvfb mandoc
Begin "$@"

readonly Width=1000 Height=60 BarHeight=24
# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
readonly Artist='Band %{F#f00}Red%{F-} %{A1:touch clicked:}Click%{A}'

Recipe "[module/nowplaying]"
StartPlayer "$Artist" Song 3:25 1:02

# The recipe's module in a bar, and the bar that shows the expected line, alike but for the text.
echo "${song_line//%/}" >"$scratch/expected"
StartPolybarsBeside "cat $scratch/expected"

if ! WaitFor PolybarsAlike; then
    Fail "the recipe's bar did not come to show: ${song_line//%/}"
fi
CheckPolybarLogs

Finish "polybar shows the song through README.md's recipe"
