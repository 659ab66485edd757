#!/usr/bin/env bash
# README.md's tmux recipe for the song's own line of nowplaying-follow (the state's icon, a
# template, a width that holds) run in a real tmux, its configuration the recipe alone and its
# status line read as a user sees it, drawn by a tmux client on a terminal (a pane of a second
# tmux), as tmux_test.sh does. With no player the status shows the idle line, and not the
# follower's message on stderr. A paused song whose artist holds a tmux style and a format and
# whose title is 200 Japanese characters shows cut to the width, between two wide characters, its
# tags as they are; then the next song, playing, started just after the one before stopped (a
# change that tmux draws only at its next draw of the status: the recipe's interval), whose tags
# hold a tmux command, Pango markup, an emoji family, a flag and a combining mark: shown whole, as
# tmux 3.3 counts the family six columns where it cuts at the right part's length, but draws it as
# two. Nothing the tags hold runs, and tmux starts the follower once.
#
# Each change is waited for until the status shows it: tmux's default interval of 15 seconds would
# show the second song too, later, so that the interval's need is told by README.md and not by a
# bound on time here. Emoji that tmux 3.3 draws otherwise than the width counts them (a skin tone,
# a character made emoji by U+FE0F, a keycap), as README.md tells, are left out: the row would
# show tmux's count, not the recipe's.
#
# Usage: follow_tmux_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE
#   FOLLOWER, STANDIN, TOOL: the test copies of the programs, whose pipe lives under PIPE-BASE;
#   README, PAGE: README.md and nowplaying-follow(1).
# Exit status 0 when all holds, 1 when something fails, 77 when tmux or mandoc is missing.
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=recipe_support.sh
. "$(dirname "$0")/recipe_support.sh"
# shellcheck source-path=SCRIPTDIR source=follow_support.sh
. "$(dirname "$0")/follow_support.sh"
CheckFollowArguments "$@"
Needs "tmux, mandoc" tmux mandoc
FollowBegin "$@"

readonly IdleLine="i'm not playing anything.."
readonly Playing=$'\xe2\x96\xb6' Paused=$'\xe2\x8f\xb8' Cut=$'\xe2\x80\xa6'
readonly Family=$'\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7'
readonly Flag=$'\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5' Acute=$'e\xcc\x81'
readonly Song=$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c' # 日本語の歌

FollowRecipe "set -g status-right '#(nowplaying-follow --width 40 --format \"{icon} [{artist} - ]{title}\" | sed -u \"s/##/&&/g\")'"

# The follower on tmux's PATH notes each start.
follower=$(readlink "$scratch/bin/nowplaying-follow")
rm "$scratch/bin/nowplaying-follow"
printf '#!/usr/bin/env bash\necho started >>%q\nexec %q "$@"\n' "$scratch/starts" "$follower" \
    >"$scratch/bin/nowplaying-follow"
chmod +x "$scratch/bin/nowplaying-follow"

# The terminal's last line, the status line as drawn, with the escape sequences of its colours
# and attributes.
StatusLine() {
    tmux -S "$outer" capture-pane -p -e -t terminal | tail -n 1
}

# Whether the status line ends in TEXT, with no change of style inside it.
# shellcheck disable=SC2317 # run through WaitFor
Shows() {
    [[ $(StatusLine) == *"$1" ]]
}

# ShowsOrFails TEXT WHAT: waits until the status shows TEXT; fails, naming WHAT, if it never does.
ShowsOrFails() {
    WaitFor Shows "$1" || Fail "tmux did not come to show $2: $1: it shows: $(StatusLine | cat -v)"
}

# The terminal: a pane of an outer tmux, 200 columns wide, in which a client of the tmux under
# test runs on the recipe's configuration.
outer=$scratch/outer inner=$scratch/inner
printf '%s\n' "$recipe" >"$scratch/tmux.conf"
tmux_servers+=("$inner" "$outer")
tmux -S "$outer" -f /dev/null new-session -d -s terminal -x 200 -y 5 \
    "tmux -S '$inner' -f '$scratch/tmux.conf' new-session cat"
ShowsOrFails "$IdleLine" "the idle line"

japanese=""
for _ in $(seq 40); do
    japanese+=$Song
done
StartSong '#[bg=red] #{host}' "$japanese" 3:25 1:02 --paused
# 39 columns: the icon, a space, the artist's 17, " - ", eight characters of two columns each and
# the cut's mark; a ninth would pass the width.
ShowsOrFails "$Paused #[bg=red] #{host} - $Song"$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e'"$Cut" \
    "the paused song"

StopPlayer
StartSong "Fam $Family $Flag Am$Acute" '#(touch ~/made) <b>x</b> & the rest of a long title' \
    4:10 0:07
# 40 columns: the family and the flag are two each, the letter with its mark one.
ShowsOrFails "$Playing Fam $Family $Flag Am$Acute - #(touch ~/made) <b>x<$Cut" "the next song"

[ ! -e "$HOME/made" ] || Fail "a tag ran a command"
[ "$(wc -l <"$scratch/starts")" -eq 1 ] ||
    Fail "tmux started the follower $(wc -l <"$scratch/starts") times, not once"

Finish "tmux shows each song's own line, its icon and its width through README.md's recipe"
