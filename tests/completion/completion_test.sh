#!/usr/bin/env bash
# wavo-standin's and nowplaying-follow's bash completions as bash-completion loads them from an
# install: every option that --help names is offered, and file names after the options that take
# a file.
#
# Usage: completion_test.sh BUILD STAGE COMPLETIONS-DIR
#   installs BUILD into STAGE; COMPLETIONS-DIR is the completions' folder under the prefix.
# Exit status 0 when every case holds, 1 when one fails, 77 when bash-completion is missing.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 BUILD STAGE COMPLETIONS-DIR" >&2
    exit 2
fi
build=$1 stage=$2 completions=$3
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
    echo "SKIP: bash-completion is not installed ($framework)"
    exit 77
fi

rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null || exit 1
trap 'rm -rf "$stage"' EXIT
case $completions in
    /*) ;;
    *) completions=$stage/$completions ;;
esac
options=$("$stage/bin/wavo-standin" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u | xargs)

# Files for the cases that complete file names.
files=$stage/files
mkdir -p "$files/albums"
touch "$files/password-file" "$files/record.bin" "$files/mpd.socket"

# Runs the completion in a bash of its own, as bash-completion loads it for the program that
# starts the command line "$1", with the cursor at its end, inside folder $files; prints
# COMPREPLY sorted, one word a line.
Complete() {
    (cd "$files" && XDG_DATA_DIRS=$(dirname "$(dirname "$completions")") LINE=$1 \
        PROGRAM=${1%% *} bash --norc -c '
        source "$0" || exit 1
        __load_completion "$PROGRAM" || { echo "no completion found for $PROGRAM"; exit 1; }
        read -ra COMP_WORDS <<<"$LINE"
        # bash splits "--mpd=x" into three words, as COMP_WORDBREAKS has "=".
        words=()
        for word in "${COMP_WORDS[@]}"; do
            if [[ $word == --*=* ]]; then
                words+=("${word%%=*}" "=" "${word#*=}")
            else
                words+=("$word")
            fi
        done
        [[ $LINE == *" " ]] && words+=("")
        [[ $LINE == *"=" ]] && words+=("")
        COMP_WORDS=("${words[@]}")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$LINE
        COMP_POINT=${#LINE}
        function=$(complete -p "$PROGRAM" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        "$function" "$PROGRAM" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort
    ' "$framework")
}

failures=0
Expect() {
    local line=$1 expected=$2 got
    got=$(Complete "$line" | xargs)
    if [ "$got" != "$expected" ]; then
        echo "FAIL: completing '$line': got '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# Every option of --help, and the ones of the sources built elsewhere, are offered.
got=$(Complete "wavo-standin --" | xargs)
for option in $options --mpris --version; do
    case " $got " in
        *" $option "*) ;;
        *) echo "FAIL: '$option' is not offered after '--' (offered: $got)"
           failures=$((failures + 1)) ;;
    esac
done
follower=$(Complete "nowplaying-follow --" | xargs)
follower_options=$("$stage/bin/nowplaying-follow" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$follower_options" ] || { echo "FAIL: nowplaying-follow --help names no option"; exit 1; }
for option in $follower_options; do
    case " $follower " in
        *" $option "*) ;;
        *) echo "FAIL: '$option' is not offered after 'nowplaying-follow --' (offered: $follower)"
           failures=$((failures + 1)) ;;
    esac
done

# The command line up to the cursor, in quotes, and what completing there offers.
while IFS='|' read -r line expected; do
    line=${line#*\"} line=${line%\"*} expected=${expected# }
    Expect "$line" "$expected"
done <<'CASES'
"wavo-standin --mpd-p"                      | --mpd-password-file
"wavo-standin --pa"                         | --path --paused
"wavo-standin --record "                    | albums mpd.socket password-file record.bin
"wavo-standin --record re"                  | record.bin
"wavo-standin --mpd-password-file pa"       | password-file
"wavo-standin --path alb"                   | albums
"wavo-standin --mpd --mpd-"                 | --mpd-password-file
"wavo-standin --mpris --pa"                 | --path --paused
"wavo-standin --mpris mp"                   |
"wavo-standin --mpris=mp"                   |
"wavo-standin --mpris --mpris-"             | --mpris-ignore
"wavo-standin --mpris --mpris-ignore fi"    |
"wavo-standin --mpd=./mpd"                  | ./mpd.socket
"wavo-standin --title "                     |
"wavo-standin --length 3"                   |
"nowplaying-follow --i"                     | --idle
"nowplaying-follow --idle "                 |
"nowplaying-follow --idle=no"               |
"nowplaying-follow --idle x --i"            | --idle
"nowplaying-follow --idle x --s"            | --scroll --scroll-step --stopped --stopped-color
"nowplaying-follow --json "                 | i3blocks waybar
"nowplaying-follow --json=w"                | waybar
"nowplaying-follow --escape p"              | pango
"nowplaying-follow --format "               |
"nowplaying-follow --width "                |
CASES

if [ "$failures" -ne 0 ]; then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases hold"
