#!/usr/bin/env bash
# README.md's polybar recipe for the song's own line of nowplaying-follow (the state's icon, a
# template, a width that holds) run in a real polybar, on an X screen of the test's own (Xvfb),
# against the stand-in playing songs whose tags hold polybar's colour tags, tmux's and Pango's,
# a title of 200 Japanese characters, an emoji family, a flag and a combining mark: polybar logs
# no error or warning and shows the paused song's icon and text cut to the width, the tags as plain
# text (the recipe takes their '%' off); then, with no interval in the recipe, the next song,
# playing, within a second of its start; and nothing but those lines and the idle line.
#
# What the user sees is read off the screen, as follow_polybar_test.sh does: a second polybar at
# the bottom of the screen shows the expected line, and the test waits until the recipe's bar at
# the top has the same pixels. Both bars have fonts for every character shown, and polybar logs
# any it would drop.
#
# Usage: follow_polybar_song_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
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
# The bars' fonts beside DejaVu Sans: polybar drops a character that none of its fonts has.
readonly Fonts=("WenQuanYi Zen Hei" Symbola)
for font in "${Fonts[@]}"; do
    if [ -z "$(fc-list "$font" family 2>/dev/null)" ]; then
        echo "SKIP: the font $font is missing (Debian packages fonts-wqy-zenhei, fonts-symbola)"
        exit 77
    fi
done
FollowBegin "$@"

readonly Width=1000 Height=60 BarHeight=24
readonly Playing=$'\xe2\x96\xb6' Paused=$'\xe2\x8f\xb8' Cut=$'\xe2\x80\xa6'
readonly Family=$'\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7'
readonly Flag=$'\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5' Acute=$'e\xcc\x81'

FollowRecipe "[module/nowplaying]" "--width"

StartRecipeCommand

japanese=""
for _ in $(seq 40); do
    japanese+=$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c' # 日本語の歌
done
# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
StartSong 'Band %{F#f00}Red%{F-}' "$japanese" 3:25 1:02 --paused
# 40 columns: the icon, a space, the artist's 21 with their '%', " - ", six characters of two
# columns each, the cut's mark; a seventh would pass the width.
first_line="$Paused Band {F#f00}Red{F-} - "$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c\xe6\x97\xa5'"$Cut"
Expect "$first_line"
StartFollowPolybars "${Fonts[@]}"

FirstShown PolybarsAlike "$first_line"
CheckPolybarLogs

# As follow_polybar_test.sh does, the bar is let show the idle line between the players.
ShowsIdleBetweenPlayers
StartSong "Fam $Family $Flag $Acute" 'Cafe #[bg=red] <b>x</b> & the rest of a long title' 4:10 0:07
# The family, the flag and the letter with its mark are each kept whole: two columns, two, one.
song_line="$Playing Fam $Family $Flag $Acute - Cafe #[bg=red] <b>x</b>$Cut"
Expect "$song_line"
NextShown PolybarsAlike "$song_line"

GaveOnly "$first_line" "$song_line"

Finish "polybar shows each song's own line, its icon and its width through README.md's recipe"
