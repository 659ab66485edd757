#!/usr/bin/env bash
# The i3status recipe that README.md and nowplaying(1) give, run as written: the wrapper, with a
# real i3status on a configuration of the test's own (output_format = "none", as the recipe
# says), writes each of i3status's lines after the song's line, without its CR, and ends once
# its reader (i3bar) has gone.
#
# Usage: i3status_test.sh STANDIN TOOL PIPE-BASE README PAGE
#   STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and the configured nowplaying(1).
# Exit status 0 when all holds, 1 when something fails, 77 when i3status or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
CheckArguments "$@"
Needs "i3status, mandoc" i3status mandoc
Begin "$@"

Recipe "#!/bin/sh"
printf '%s\n' "$recipe" >"$scratch/wrapper"
mkdir -p "$HOME/.config/i3status"
cat >"$HOME/.config/i3status/config" <<'END'
general {
    output_format = "none"
    interval = 1
}
order += "load"
load {
    format = "load %1min"
}
END

# Escapes that dash's echo would read: two lines, the second cut short, a raw backspace.
StartPlayer 'AC\nDC "Q" \ B' 'Live \c x \b' 3:25 1:02

# i3bar reads two lines and goes; the wrapper must end with it, not write on into nothing.
lines=$(timeout 60 sh "$scratch/wrapper" 2>"$scratch/wrapper.err" | head -n 2)
status=${PIPESTATUS[0]}
[ "$status" -ne 124 ] || Fail "the wrapper went on after its reader had gone"
count=0
while IFS= read -r line; do
    count=$((count + 1))
    case $line in
        *$'\r'*) Fail "line $count holds a CR: $(od -c <<<"$line" | head -3)" ;;
        "$song_line | load "*) ;;
        *) Fail "line $count is not the song's line and i3status's: $line" ;;
    esac
done <<<"$lines"
[ "$count" -eq 2 ] || Fail "the wrapper wrote $count lines, not 2: $(cat "$scratch/wrapper.err")"
Finish "the i3status recipe holds"
