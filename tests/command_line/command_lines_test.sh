#!/usr/bin/env bash
# wavo-standin and nowplaying-follow, the two programs with options, read and answer their command
# lines alike: the same mistake gets the same one line on stderr, ending "(see --help)", and
# status 2, whether an option's value is joined by '=' or given apart; the help or the version to
# a full or a closed standard output gets one line and status 3; --help's lines stay within 80
# columns, wrapped at whole words (no line that the next line's first word would have fitted), and
# the shipped programs' name the pipe's socket under the shipped base, as their pages do.
#
# Usage: command_lines_test.sh STANDIN FOLLOWER SHIPPED-STANDIN SHIPPED-FOLLOWER PIPE-BASE
#   STANDIN, FOLLOWER: the test copies; SHIPPED-*: the programs as installed, whose pipes live
#   under PIPE-BASE (their --help alone is run).
# Exit status 0 when every case holds, 1 when one fails.
set -uo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 STANDIN FOLLOWER SHIPPED-STANDIN SHIPPED-FOLLOWER PIPE-BASE" >&2
    exit 2
fi
# shellcheck source=../support/check_support.sh
. "$(dirname "$0")/../support/check_support.sh"
standin=$1 follower=$2 shipped_standin=$3 shipped_follower=$4 pipe_base=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs PROGRAM ARGUMENTS... with standard input closed to a terminal; sets status, out and err.
Run() {
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}

# The mistake, each program's arguments for it (split at spaces), and the line both say after
# their name.
while IFS='|' read -r mistake standin_arguments follower_arguments said; do
    for program in standin follower; do
        if [ "$program" = standin ]; then
            binary=$standin name=wavo-standin arguments=$standin_arguments
        else
            binary=$follower name=nowplaying-follow arguments=$follower_arguments
        fi
        # shellcheck disable=SC2086 # split at spaces, as the table writes them
        set -- $arguments
        option=${1%%=*}
        expected="$name: ${said//OPTION/$option} (see --help)"
        Run "$binary" "$@"
        [ "$status" -eq 2 ] || Fail "$name, $mistake ($arguments): status $status, expected 2"
        [ "$err" = "$expected" ] ||
            Fail "$name, $mistake ($arguments): said '$err', expected '$expected'"
        [ -z "$out" ] || Fail "$name, $mistake ($arguments): printed '$out'"
    done
done <<'CASES'
unknown option        |--bogus               |--bogus             |unknown option --bogus
unknown, joined       |--bogus=1             |--bogus=1           |unknown option --bogus
stray argument        |song.flac             |song.flac           |unexpected argument "song.flac"
stray, with '='       |a=b                   |a=b                 |unexpected argument "a=b"
no value              |--title               |--idle              |OPTION needs a value
a value for none      |--help=yes            |--help=yes          |--help takes no value
twice, joined first   |--title=a --title b   |--idle=a --idle b   |OPTION given twice
twice, apart first    |--title a --title=b   |--idle a --idle=b   |OPTION given twice
a flag twice          |--version --version   |--version --version |--version given twice
CASES

# A value joined or apart is the same value: with --help after it, both are taken.
for joined in "--title=a" "--idle=a"; do
    for binary in "$standin" "$follower"; do
        Run "$binary" "$joined" --help
        [ "$status" -eq 2 ] && [[ $err == *"unknown option"* ]] && continue
        [ "$status" -eq 0 ] || Fail "$binary $joined --help: status $status ($err)"
        Run "$binary" "${joined%%=*}" "${joined#*=}" --help
        [ "$status" -eq 0 ] || Fail "$binary ${joined%%=*} ${joined#*=} --help: status $status ($err)"
    done
done

# The help and the version to a full and to a closed standard output.
for binary in "$standin" "$follower"; do
    name=$(basename "$binary")
    name=${name%-e2e}
    for what in help version; do
        "$binary" "--$what" >/dev/full 2>"$scratch/err" </dev/null
        status=$? err=$(cat "$scratch/err")
        [ "$status" -eq 3 ] || Fail "$name --$what to a full output: status $status"
        [ "$err" = "$name: cannot write the $what: No space left on device" ] ||
            Fail "$name --$what to a full output said '$err'"
        "$binary" "--$what" >&- 2>"$scratch/err" </dev/null
        status=$? err=$(cat "$scratch/err")
        [ "$status" -eq 3 ] || Fail "$name --$what to a closed output: status $status"
        [ "$err" = "$name: cannot write the $what: standard output is closed" ] ||
            Fail "$name --$what to a closed output said '$err'"
    done
done

# --help within 80 columns, wrapped at whole words: after the synopsis, no line of a paragraph or
# of an option's help that the next line's first word would have fitted.
for binary in "$standin" "$follower"; do
    Run "$binary" --help
    [ "$status" -eq 0 ] || Fail "$binary --help: status $status"
    ragged=$(awk '
        length($0) > 80 { print "longer than 80 columns: " $0 }
        !body { if ($0 == "") body = 1; next }
        previous != "" && $0 != "" && $0 !~ /^  --/ && previous !~ /^  --[^ ]+( [^ ]+)?$/ {
            word = $1
            if (length(previous) + 1 + length(word) <= 80)
                print "\"" word "\" would fit after: " previous
        }
        { previous = $0 }' <<<"$out")
    [ -z "$ragged" ] || Fail "$(basename "$binary") --help is not wrapped at whole words:
$ragged"
done

# The shipped programs name the socket where it is, as their pages do.
for binary in "$shipped_standin" "$shipped_follower"; do
    Run "$binary" --help
    [[ " $(tr '\n' ' ' <<<"$out") " == *" $pipe_base/os2pipe-<uid>/wavo)"* ]] ||
        Fail "$(basename "$binary") --help does not name $pipe_base/os2pipe-<uid>/wavo: $out"
done

Finish "both programs read and answer their command lines alike"
