#!/usr/bin/env bash
# The recipes for status bars and shells that README.md and nowplaying(1) give, run against the
# stand-in player: a real i3blocks prints only valid JSON holding the song, $(...) in a shell
# gives the line without its CR, and the commands that waybar and polybar read out of their
# recipes give the line without its CR (and, for polybar, without the '%' of its format tags).
# (tmux_test.sh runs the tmux recipe in a real tmux.)
# The recipes must stand in both documents word for word.
#
# Usage: recipes_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when i3blocks, jq or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
Needs "i3blocks, jq, mandoc, dash" i3blocks jq mandoc dash
Begin "$@"

# shellcheck disable=SC2016 # the recipe's $(...) runs in the shell under test
readonly ShellRecipe="printf 'NP: %s <- now\\n' \"\$(nowplaying | tr -d '\\r')\""
readonly I3blocksRecipe="command=nowplaying | tr -d '\\r'"
readonly WaybarRecipe="\"exec\": \"nowplaying | tr -d '\\\\r'\","
readonly PolybarRecipe="exec = nowplaying | tr -d '\\\\r%'"
# Tags with the bytes JSON must escape, a polybar format tag, and escapes that dash's echo reads.
readonly Artist='AC\nDC "Q" \ %{F#f00}B \c'
readonly IdleLine="i'm not playing anything.."

# The recipes are the documents' own.
DocumentsGive "$ShellRecipe" "$I3blocksRecipe" "$WaybarRecipe" "$PolybarRecipe"

# The i3bar protocol as i3blocks writes it (StatusJson). Each line must hold valid JSON; prints the
# full_text of the block named nowplaying of each status line.
StatusTexts() {
    local number=0 line json
    while IFS= read -r line; do
        number=$((number + 1))
        StatusJson "$number" "$line" || return 1
        [ "$number" -lt 3 ] ||
            jq -r '.[] | select(.name == "nowplaying") | .full_text' <<<"$json"
    done
}

# Runs i3blocks on a configuration with the block's command line, until it has shown the block
# twice (it runs the command every second); prints what it wrote.
RunI3blocks() {
    local config=$scratch/i3blocks.conf output=$scratch/i3blocks.out i3blocks
    printf '[nowplaying]\n%s\ninterval=1\n' "$1" >"$config"
    : >"$output"
    Start i3blocks -c "$config" >"$output" 2>"$scratch/i3blocks.err"
    i3blocks=$!
    # The checks of the output say what it showed, should it not come to show it twice.
    WaitFor ShownTwice "$output"
    Stop "$i3blocks"
    cat "$output"
}
# shellcheck disable=SC2317 # run through WaitFor
ShownTwice() {
    [ "$(grep -c '"name":"nowplaying"' "$1")" -ge 2 ]
}

StartPlayer "$Artist" Song 3:25 1:02

# The shell recipe, in bash and in the POSIX shell.
for shell in bash dash; do
    got=$("$shell" -c "$ShellRecipe")
    [ "$got" = "NP: $song_line <- now" ] || Fail "$shell: '$ShellRecipe' gave: $(od -c <<<"$got")"
done

# The command each bar reads out of its recipe, run as the bar runs it (sh -c).
waybar_command=$(jq -r .exec <<<"{${WaybarRecipe%,}}")
# polybar's configuration reads a doubled backslash as one.
polybar_command=${PolybarRecipe#exec = } polybar_command=${polybar_command//\\\\/\\}
ExpectBarCommand() {
    local bar=$1 command=$2 expected=$3 got
    got=$(sh -c "$command")
    [ "$got" = "$expected" ] || Fail "$bar: '$command' gave: $(od -c <<<"$got" | head -4)"
}
ExpectBarCommand waybar "$waybar_command" "$song_line"
ExpectBarCommand polybar "$polybar_command" "${song_line//%/}"
# i3blocks with the recipe: only valid JSON, and the block holds the song's line.
output=$(RunI3blocks "$I3blocksRecipe")
if texts=$(StatusTexts <<<"$output"); then
    shown=$(grep -c . <<<"$texts")
    [ "$shown" -ge 2 ] || Fail "i3blocks showed the block $shown time(s): $output"
    while IFS= read -r text; do
        [ -z "$text" ] || [ "$text" = "$song_line" ] || Fail "i3blocks showed '$text'"
    done <<<"$texts"
else
    Fail "i3blocks with the recipe wrote invalid JSON: $output"
fi

# Without the recipe the CR goes raw into i3blocks' JSON: the fault the recipe is for, and
# proof that the check above sees it.
output=$(RunI3blocks "command=nowplaying")
if StatusTexts <<<"$output" >/dev/null 2>&1; then
    Fail "i3blocks with the bare tool wrote valid JSON, so the check sees nothing: $output"
fi

# Nobody serving: the idle line, also without its CR.
StopPlayer
got=$(dash -c "$ShellRecipe")
[ "$got" = "NP: $IdleLine <- now" ] || Fail "idle: '$ShellRecipe' gave: $(od -c <<<"$got")"

Finish "the shell and i3blocks recipes hold"
