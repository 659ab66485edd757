#!/usr/bin/env bash
# What a test run through nowplaying-private-pipe is given: a folder of its own where the test
# copies' pipes live, empty at its start, as /tmp is (mode 1777, where another user makes a pipe
# folder too), that nothing outside sees, while everything else of the machine stays as it is;
# and the test's own exit status.
#
# Usage: private_pipe_test.sh LAUNCHER FOLDER PRIVATE
#   FOLDER: the folder the launcher gives each test; PRIVATE: 1 when the build found that it can.
# Exit status 0 when all holds, 1 when something fails, 77 when the build runs the tests as they
# are (no mount namespace here).
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/check_support.sh
. "$(dirname "$0")/../support/check_support.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 LAUNCHER FOLDER PRIVATE" >&2
    exit 2
fi
launcher=$1 folder=$2
if [ "$3" != 1 ]; then
    echo "SKIP: no mount namespace here: the tests run as they are, one at a time"
    exit 77
fi
# What a failed run may have left outside goes first.
TidyFolder() {
    rm -rf "$folder/left-outside" "$folder/made-inside" "$folder/first" "$folder/other"
}
TidyFolder
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; TidyFolder' EXIT

# Launched: the folder, as the test sees it.
Inside() {
    "$launcher" sh -c "$1" 2>&1
}

mkdir -p "$folder" && touch "$folder/left-outside" || Fail "cannot write in $folder"
[ "$(Inside "ls -A '$folder'")" = "" ] || Fail "the folder is not empty inside: $(Inside "ls -A '$folder'")"
[ "$(Inside "stat -c %a '$folder'")" = 1777 ] || Fail "the folder's mode is not 1777 inside"
# A mount of its own, and the machine's other folders as they are (the scratch folder in /tmp).
echo kept >"$scratch/file"
[ "$(Inside "cat '$scratch/file'")" = kept ] || Fail "the launched test does not see $scratch"
[ "$(Inside "grep -c ' $folder ' /proc/self/mountinfo")" = 1 ] ||
    Fail "the folder is no mount of its own inside"

Inside "touch '$folder/made-inside'" >/dev/null
[ ! -e "$folder/made-inside" ] || Fail "what a launched test made shows outside"
! grep -q " $folder " /proc/self/mountinfo || Fail "the launched test's mount shows outside"
[ -e "$folder/left-outside" ] || Fail "what was outside is gone"

# Two at once: each sees only its own.
mkfifo "$scratch/started" "$scratch/go"
"$launcher" sh -c "touch '$folder/first'; echo >'$scratch/started'; read -r _ <'$scratch/go'" &
first=$!
read -r _ <"$scratch/started"
[ "$(Inside "ls -A '$folder'")" = "" ] || Fail "a second test sees the first one's folder"
echo >"$scratch/go"
wait "$first" || Fail "the first test failed"

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    made=$(Inside "setpriv --reuid=65534 --regid=65534 --clear-groups mkdir '$folder/other' &&
                   stat -c %u '$folder/other'")
    [ "$made" = 65534 ] || Fail "another user cannot make a folder there: $made"
fi

Inside "exit 7" >/dev/null
status=$?
[ "$status" = 7 ] || Fail "the test's exit status 7 came back as $status"
"$launcher" "$scratch/missing" 2>"$scratch/err"
status=$?
[ "$status" = 127 ] || Fail "a program that cannot be run gives status $status"
[ "$(wc -l <"$scratch/err")" = 1 ] || Fail "not one line on stderr: $(cat "$scratch/err")"

Finish "each launched test has a folder of its own"
