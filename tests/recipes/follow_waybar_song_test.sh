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
# has the same pixels, and they are not blank. The second bar follows
# the file of expected lines (tail -F), so that it too shows each one as it is written.
#
# sway refuses to run as root: run by root, the test runs itself again as waybar_test.sh does.
#
# Usage: follow_waybar_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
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
if [ "$(id -u)" -eq 0 ]; then
    # The pipe base as the stand-in makes it, before a user other than root makes it its own.
    [ -d "$4" ] || { mkdir -p "$4" && chmod 1777 "$4"; } || exit 1
    if unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null; then
        exec unshare --user --map-user=1000 --map-group=1000 -- "$0" "$@"
    fi
    given=$(mktemp -d /tmp/bar-recipe-given.XXXXXX) || exit 1
    trap 'rm -rf "$given"' EXIT
    # The scripts keep their folders' places, as recipe_support.sh finds its own helpers.
    chmod 755 "$given" && install -d -m 755 "$given/recipes" "$given/support" &&
        install -m 755 "$0" "$(dirname "$0")/recipe_support.sh" \
            "$(dirname "$0")/follow_support.sh" "$given/recipes/" &&
        install -m 644 "$(dirname "$0")/../support/check_support.sh" "$given/support/" &&
        install -m 755 "$1" "$2" "$3" "$given/" && install -m 644 "$5" "$6" "$given/" &&
        cd / || exit 1
    Given() { echo "$given/$(basename "$1")"; }
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$given/recipes/$(basename "$0")" \
        "$(Given "$1")" "$(Given "$2")" "$(Given "$3")" "$4" "$(Given "$5")" "$(Given "$6")"
    exit
fi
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
    jq -cn --arg text "$(sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g' <<<"$song_text")" \
        '{text: $text, class: "paused"}' >>"$scratch/expected"
}
Expect
StartWaybarBeside "tail -n 1 -F $scratch/expected" '"return-type": "json",' \
    "$style
${style//#custom-nowplaying/#custom-expected}"

# Sets shown to the moment the screenshot that showed the same in both bars was begun.
# shellcheck disable=SC2317 # run through WaitFor
Screenshot() {
    shown=$(Now)
    "${session[@]}" WAYLAND_DISPLAY="$display" grim -t ppm "$scratch/screen.ppm" 2>/dev/null &&
        BarsShowTheSame "$scratch/screen.ppm" "$Width" "$Height" 3 "$BarHeight"
}
if ! WaitFor Screenshot; then
    Fail "the recipe's bar did not come to show: $song_text"
    Finish ""
fi
# The log is read once the bar shows the song: by then waybar has read the recipe and run it.
if grep -E '\[(warning|error|critical)\]|WARNING|CRITICAL|ERROR' "$scratch/waybar.log"; then
    Fail "waybar logged the above"
fi

ChangeSong 'Other <i>Band</i>' 'Next & Last' 4:10 0:07
song_text="$Paused Other <i>Band</i> - Next & Last"
Expect
if WaitFor Screenshot; then
    ShownWithinASecond "$shown"
else
    Fail "the recipe's bar did not come to show the next song: $song_text"
fi

Finish "waybar shows each song's own line, paused in gray, through README.md's JSON recipe"
