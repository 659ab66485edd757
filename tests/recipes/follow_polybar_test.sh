#!/usr/bin/env bash
# README.md's polybar recipe for nowplaying-follow run in a real polybar, on an X screen of the
# test's own (Xvfb), against the stand-in playing a song whose tags hold polybar's colour and
# click-action tags: polybar logs no error or warning and shows the song's line, the tags as plain
# text (the recipe takes their '%' off); then the idle line once the stand-in stops, and, with no
# interval in the recipe, the next song's line within a second of the next stand-in's start.
#
# What the user sees is read off the screen, as polybar_test.sh does (follow_polybar_support.sh): Xvfb keeps its screen in a
# file, a second polybar at the bottom of the screen shows the expected line, and the test waits
# until the recipe's bar at the top has the same pixels, and they are not blank. The second bar
# follows the file of expected lines (tail -F), so that it too shows each one as it is written.
#
# Usage: follow_polybar_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and nowplaying-follow(1).
# Exit status 0 when all holds, 1 when something fails, 77 when polybar, Xvfb or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_support.sh
. "$(dirname "$0")/follow_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_polybar_support.sh
. "$(dirname "$0")/follow_polybar_support.sh"
CheckFollowArguments "$@"
Needs "polybar, xvfb, mandoc" polybar Xvfb mandoc
FollowBegin "$@"

readonly Width=1000 Height=60 BarHeight=24

FollowRecipe "[module/nowplaying]"
StartRecipeCommand

# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
StartPlayer 'Band %{F#f00}Red%{F-} %{A1:touch clicked:}Click%{A}' Song 3:25 1:02
first_line=${song_line//%/}
Expect "$first_line"
# shellcheck disable=SC2119 # no font but DejaVu Sans
StartFollowPolybars

FirstShown PolybarsAlike "$first_line"
CheckPolybarLogs

ShowsIdleBetweenPlayers
# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
StartPlayer 'Other %{B#00f}Blue%{B-}' 'Next 100%' 4:10 0:07
Expect "${song_line//%/}"
NextShown PolybarsAlike "${song_line//%/}"

GaveOnly "$first_line" "${song_line//%/}"

Finish "polybar shows each song through README.md's recipe for nowplaying-follow"
