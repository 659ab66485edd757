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
# sway refuses to run as root. Run by root, the test runs itself again as user 1000 of a user
# namespace of its own, who is root outside and so reads and writes what root does; where the
# kernel allows no user namespace (in a chroot), as nobody, from copies of this test, the programs,
# README and the page in a folder of its own under /tmp: nobody may not reach the originals (a work
# tree in root's home, which only root may enter). The stand-in, the bars and the tool they run are
# all that user.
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
if [ "$(id -u)" -eq 0 ]; then
    # The pipe base as the stand-in makes it, before a user other than root makes it its own.
    [ -d "$3" ] || { mkdir -p "$3" && chmod 1777 "$3"; } || exit 1
    if unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null; then
        exec unshare --user --map-user=1000 --map-group=1000 -- "$0" "$@"
    fi
    given=$(mktemp -d /tmp/bar-recipe-given.XXXXXX) || exit 1
    trap 'rm -rf "$given"' EXIT
    # The scripts keep their folders' places, as recipe_support.sh finds its own helpers.
    chmod 755 "$given" && install -d -m 755 "$given/recipes" "$given/support" &&
        install -m 755 "$0" "$(dirname "$0")/recipe_support.sh" "$given/recipes/" &&
        install -m 644 "$(dirname "$0")/../support/check_support.sh" "$given/support/" &&
        install -m 755 "$1" "$2" "$given/" && install -m 644 "$4" "$5" "$given/" && cd / || exit 1
    Given() { echo "$given/$(basename "$1")"; }
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$given/recipes/$(basename "$0")" \
        "$(Given "$1")" "$(Given "$2")" "$3" "$(Given "$4")" "$(Given "$5")"
    exit
fi
Begin "$@"

readonly Width=1000 Height=200 BarHeight=24
readonly Artist='Band <b>Bold</b> & "Q"'

Recipe '"custom/nowplaying": {'
StartPlayer "$Artist" Song 3:25 1:02

# The recipe's module in a bar, and the bar that shows the expected line, alike but for the text.
sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g' <<<"$song_line" >"$scratch/expected"
StartWaybarBeside "cat $scratch/expected"

# shellcheck disable=SC2317 # run through WaitFor
Screenshot() {
    "${session[@]}" WAYLAND_DISPLAY="$display" grim -t ppm "$scratch/screen.ppm" 2>/dev/null &&
        BarsShowTheSame "$scratch/screen.ppm" "$Width" "$Height" 3 "$BarHeight"
}
if ! WaitFor Screenshot; then
    Fail "the recipe's bar did not come to show: $song_line"
fi
# The log is read once the bar shows the song: by then waybar has read the recipe and run it.
if grep -E '\[(warning|error|critical)\]|WARNING|CRITICAL|ERROR' "$scratch/waybar.log"; then
    Fail "waybar logged the above"
fi

Finish "waybar shows the song through README.md's recipe"
