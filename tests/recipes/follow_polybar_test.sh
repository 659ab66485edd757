#!/usr/bin/env bash
# README.md's polybar recipe for nowplaying-follow run in a real polybar, on an X screen of the
# test's own (Xvfb), against the stand-in playing a song whose tags hold polybar's colour and
# click-action tags: polybar logs no error or warning and shows the song's line, the tags as plain
# text (the recipe takes their '%' off); then the idle line once the stand-in stops, and, with no
# interval in the recipe, the next song's line within a second of the next stand-in's start.
#
# What the user sees is read off the screen, as polybar_test.sh does: Xvfb keeps its screen in a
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
CheckFollowArguments "$@"
Needs "polybar, xvfb, mandoc" polybar Xvfb mandoc
FollowBegin "$@"

readonly Width=1000 Height=60 BarHeight=24
readonly IdleLine="i'm not playing anything.."

FollowRecipe "[module/nowplaying]"

# What polybar reads of the recipe: polybar runs a script's command with its stdout and stderr on
# the one pipe it reads as the output, so the recipe's command runs here the same way into a file,
# from a moment when no player serves (the follower then says why on stderr) until the next song.
recipe_command=$(sed -n 's/^exec = //p' <<<"$recipe")
StartGroup env -i HOME="$scratch/home" PATH="$BarPath" LC_ALL=C.UTF-8 "${carried[@]}" \
    sh -c "$recipe_command" >"$scratch/polybar_reads" 2>&1

# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
StartPlayer 'Band %{F#f00}Red%{F-} %{A1:touch clicked:}Click%{A}' Song 3:25 1:02
first_line=${song_line//%/}

# Appends the line the bar must now show to the file the expected bar follows.
Expect() {
    echo "${song_line//%/}" >>"$scratch/expected"
}
Expect
cat >"$scratch/config.ini" <<EOF
[bar/recipe]
monitor = screen
width = 100%
height = $BarHeight
background = #222222
foreground = #eeeeee
font-0 = DejaVu Sans:size=10
modules-left = nowplaying

[bar/expected]
inherit = bar/recipe
bottom = true
modules-left = expected

[module/expected]
type = custom/script
exec = tail -n 1 -F $scratch/expected
tail = true

$recipe
EOF

StartXvfb
RunPolybar expected
RunPolybar recipe

# Sets shown to the moment of the look at the screen that showed the same in both bars.
# shellcheck disable=SC2317 # run through WaitFor
BarsAlike() {
    shown=$(Now)
    BarsShowTheSame "$scratch/Xvfb_screen0" "$Width" "$Height" 4 "$BarHeight"
}
if ! WaitFor BarsAlike; then
    Fail "the recipe's bar did not come to show: ${song_line//%/}"
    Finish ""
fi
# The log is read once the bar shows the song: by then polybar has read the recipe and run it.
for bar in recipe expected; do
    if grep -E '\|(error|warn)' "$scratch/$bar.log"; then
        Fail "polybar logged the above with the $bar bar"
    fi
done

# polybar before 3.7.2 shows only the first of the lines that reach it at once, the rest once
# another comes: were the next player to serve before polybar read the idle line, the bar would
# keep that (README.md says so). So the bar is let show the idle line first, as between players.
StopPlayer
song_line=$IdleLine
Expect
if ! WaitFor BarsAlike; then
    Fail "the recipe's bar did not come to show the idle line once the stand-in stopped"
fi
changed=$(Now)
# shellcheck disable=SC2016 # a song's tags, for polybar to leave alone
StartPlayer 'Other %{B#00f}Blue%{B-}' 'Next 100%' 4:10 0:07
Expect
if WaitFor BarsAlike; then
    ShownWithinASecond "$shown"
else
    Fail "the recipe's bar did not come to show the next song: ${song_line//%/}"
fi

# shellcheck disable=SC2317 # run through WaitFor
ReadsTheNextSong() {
    grep -qxF -- "${song_line//%/}" "$scratch/polybar_reads"
}
WaitFor ReadsTheNextSong || Fail "the recipe's command did not give the next song"
while IFS= read -r line; do
    case $line in
        "$IdleLine" | "$first_line" | "${song_line//%/}") ;;
        *) Fail "the recipe gives polybar a line that is not the tool's: $line" ;;
    esac
done <"$scratch/polybar_reads"

Finish "polybar shows each song through README.md's recipe for nowplaying-follow"
