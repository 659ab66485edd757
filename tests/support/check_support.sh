# shellcheck shell=bash
# Sourced by the shell tests that make many checks: the skip when a program they need is missing,
# the failed check that lets the test go on, and the test's end by how its checks went.

# Needs PACKAGES PROGRAM...: ends the test as skipped (status 77) when a PROGRAM is missing, naming
# the Debian PACKAGES that give them all.
Needs() {
    local packages=$1 program
    shift
    for program in "$@"; do
        if ! command -v "$program" >/dev/null; then
            echo "SKIP: $program is missing (Debian packages $packages)"
            exit 77
        fi
    done
}

failures=0
Fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Ends the test: status 0 when every check held, saying MESSAGE, 1 otherwise.
Finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}
