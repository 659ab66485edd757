# shellcheck shell=bash
# Sourced, after follow_support.sh, by the tests of nowplaying-follow's polybar recipes
# (follow_polybar_test.sh, follow_polybar_song_test.sh): the recipe's command run as polybar runs
# it, the recipe's bar beside the bar that follows the expected lines, the idle line shown
# between two players, and the check of all the recipe gave polybar.
# shellcheck disable=SC2154 # scratch, recipe, carried, BarPath: set by recipe_support.sh

# StartRecipeCommand: what polybar reads of the recipe. polybar runs a script's command with its
# stdout and stderr on the one pipe it reads as the output, so the recipe's command runs here the
# same way into $scratch/polybar_reads, from a moment when no player serves (the follower then says
# why on stderr) until the next song.
StartRecipeCommand() {
    local recipe_command
    recipe_command=$(sed -n 's/^exec = //p' <<<"$recipe")
    StartGroup env -i HOME="$scratch/home" PATH="$BarPath" LC_ALL=C.UTF-8 "${carried[@]}" \
        sh -c "$recipe_command" >"$scratch/polybar_reads" 2>&1
}

# StartFollowPolybars [FONT...]: the recipe's bar, and the expected bar, which follows the lines
# that Expect writes (tail -F), so that it too shows each one as it is written; both draw in each
# FONT too (StartPolybarsBeside).
StartFollowPolybars() {
    StartPolybarsBeside "tail -n 1 -F $scratch/expected" "tail = true" "$@"
}

# Expect LINE: the expected bar shows LINE now.
Expect() {
    printf '%s\n' "$1" >>"$scratch/expected"
}

# ShowsIdleBetweenPlayers: the stand-in stops, and the recipe's bar must come to show the idle
# line. polybar before 3.7.2 shows only the first of the lines that reach it at once, the rest once
# another comes: were the next player to serve before polybar read the idle line, the bar would
# keep that (README.md says so). So the bar is let show the idle line first, as between players.
# Sets changed (Now) after it, for the next player's start.
ShowsIdleBetweenPlayers() {
    StopPlayer
    Expect "$IdleLine"
    WaitFor PolybarsAlike ||
        Fail "the recipe's bar did not come to show the idle line once the stand-in stopped"
    changed=$(Now)
}

# GaveOnly FIRST NEXT: the recipe's command came to give NEXT (the last song's line, as the bar
# shows it), and gave polybar nothing but FIRST, NEXT and the idle line.
GaveOnly() {
    local line
    WaitFor grep -qxF -- "$2" "$scratch/polybar_reads" ||
        Fail "the recipe's command did not give the next song"
    while IFS= read -r line; do
        case $line in
            "$IdleLine" | "$1" | "$2") ;;
            *) Fail "the recipe gives polybar a line that is not the follower's: $line" ;;
        esac
    done <"$scratch/polybar_reads"
}
