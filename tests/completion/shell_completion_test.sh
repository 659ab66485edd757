#!/usr/bin/env bash
# wavo-standin's and nowplaying-follow's completions for zsh or fish, installed into a stage and
# tried in the real shell where it looks for them: every option that --help names is offered,
# options complete from their start, and file names after the options that take a file
# (--mpd=PATH among them); free texts offer nothing.
#
# Usage: shell_completion_test.sh SHELL BUILD STAGE COMPLETIONS-DIR
#   SHELL: zsh or fish; installs BUILD into STAGE; COMPLETIONS-DIR is the shell's completions'
#   folder under the prefix (or absolute).
# Exit status 0 when every case holds, 1 when one fails, 77 when the shell is missing.
set -uo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 SHELL BUILD STAGE COMPLETIONS-DIR" >&2
    exit 2
fi
shell=$1 build=$2 stage=$3 completions=$4 here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/check_support.sh
. "$here/../support/check_support.sh"
Needs "$shell" "$shell"

rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null || exit 1
trap 'rm -rf "$stage"' EXIT
case $completions in
    /*) ;;
    *) completions=$stage/$completions ;;
esac
files=$stage/files
mkdir -p "$files/albums" "$stage/home"
touch "$files/password-file" "$files/record.bin" "$files/mpd.socket"

# What the shell offers at the end of the line, inside $files, in a bare environment whose PATH
# has the installed programs; one word a line, sorted, each cut to what follows its last '=' or
# '/' (fish gives the whole word, zsh the match), a folder's trailing '/' dropped.
Complete() {
    local line=$1
    # shellcheck disable=SC2016 # fish's own $argv
    (cd "$files" && case $shell in
        zsh) env -i HOME="$stage/home" PATH="$stage/bin:/usr/bin:/bin" TERM=dumb \
                zsh -f "$here/zsh_complete.zsh" "$completions" "$line" ;;
        # fish looks in each XDG_DATA_DIRS folder's fish/vendor_completions.d, for a command
        # found in PATH.
        fish) env -i HOME="$stage/home" PATH="$stage/bin:/usr/bin:/bin" \
                XDG_DATA_DIRS="$(dirname "$(dirname "$completions")")" \
                fish -c 'complete -C $argv[1]' "$line" | cut -f1 ;;
    esac) | sed 's:/$::; s:.*[=/]::' | sort -u
}

for program in wavo-standin nowplaying-follow; do
    offered=" $(Complete "$program --" | xargs) "
    options=$("$stage/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || Fail "$program --help names no option"
    for option in $options --version; do
        [[ $offered == *" $option "* ]] ||
            Fail "$shell: '$option' is not offered after '$program --' (offered:$offered)"
    done
done

# The command line up to the cursor, in quotes, and what completing there offers.
while IFS='|' read -r line expected; do
    line=${line#*\"} line=${line%\"*} expected=$(xargs <<<"$expected")
    got=$(Complete "$line" | xargs)
    [ "$got" = "$expected" ] || Fail "$shell: completing '$line': got '$got', expected '$expected'"
done <<'CASES'
"wavo-standin --pa"                      | --path --paused
"wavo-standin --mpd-p"                   | --mpd-password-file
"wavo-standin --mpris-"                  | --mpris-ignore
"wavo-standin --mpd=./mp"                | mpd.socket
"wavo-standin --record re"               | record.bin
"wavo-standin --mpd-password-file pa"    | password-file
"wavo-standin --path alb"                | albums
"wavo-standin --title "                  |
"wavo-standin --length 3"                |
"nowplaying-follow --i"                  | --idle
"nowplaying-follow --idle "              |
CASES

Finish "every $shell completion case holds"
