#!/usr/bin/env bash
# The tool's footprint, by deterministic counts under valgrind: no heap allocation on any path,
# and a whole-process instruction count within 1.10 times that of a C program that only writes
# the idle line (the baseline, counted in the same test).
#
# Usage: footprint_test.sh CASE TOOL BASELINE RECORD-PEER PIPE-BASE COUNTS-SCRIPT
#   CASE: allocs-idle, allocs-status, allocs-failure-idle, allocs-failure-status,
#         instructions-idle, instructions-status
# The status cases serve the end-to-end copy's pipe (under PIPE-BASE) with RECORD-PEER; the idle
# cases need it unserved. Exit status 0 when the case holds, 1 when it fails, 2 for bad usage.
set -euo pipefail

if [ $# -ne 6 ]; then
    echo "usage: $0 CASE TOOL BASELINE RECORD-PEER PIPE-BASE COUNTS-SCRIPT" >&2
    exit 2
fi
case_name=$1 tool=$2 baseline=$3 peer=$4 socket="$5/os2pipe-$(id -u)/wavo"
# shellcheck source=../../bench/valgrind_counts.sh
source "$6"

readonly IdleLine=$'i\'m not playing anything..\r\n'
readonly BudgetPercent=110
# A text of the record that record-peer serves: proof that the status run read the record.
readonly RecordTitle="Lanterns On The Water"

trap 'StopRecordPeer; RemoveCountScratch' EXIT
RequireValgrind

Fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The run took the path the case is about: otherwise a count would prove nothing.
ExpectIdleRun() {
    [ "$run_status" -eq 0 ] || Fail "idle run ended with status $run_status"
    [ "$(cat "$run_output"; echo x)" = "${IdleLine}x" ] ||
        Fail "idle run printed $(od -c "$run_output" | head -3)"
}

ExpectStatusRun() {
    [ "$run_status" -eq 0 ] || Fail "status run ended with status $run_status"
    grep -qF "$RecordTitle" "$run_output" ||
        Fail "status run did not print the record's song: $(cat "$run_output")"
}

ExpectFailureExit() {
    # 112: the platform's number for a full device.
    [ "$run_status" -eq 112 ] || Fail "failure exit ended with status $run_status, not 112"
    grep -q '^Runtime error 112 ' "$run_errors" ||
        Fail "failure exit wrote to standard error: $(cat "$run_errors")"
}

ServeRecord() {
    StartRecordPeer "$peer" "$socket" || Fail "cannot serve $socket"
}

ExpectNoAllocation() {
    echo "$1: $run_count heap allocations"
    [ "$run_count" -eq 0 ] || Fail "$1 allocated $run_count times; it must allocate nothing"
}

ExpectWithinBudget() {
    local what=$1 count=$2 floor=$3
    echo "$what: $count instructions, baseline $floor," \
        "ratio $(awk -v a="$count" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"
    [ $((count * 100)) -le $((floor * BudgetPercent)) ] ||
        Fail "$what runs more than ${BudgetPercent}% of the baseline's instructions"
}

CountBaseline() {
    CountInstructions "$baseline"
    [ "$run_status" -eq 0 ] && [ "$(cat "$run_output"; echo x)" = "${IdleLine}x" ] ||
        Fail "the baseline did not print the idle line"
    baseline_count=$run_count
}

case $case_name in
allocs-idle)
    CountAllocations "$tool"
    ExpectIdleRun
    ExpectNoAllocation "idle run"
    ;;
allocs-status)
    ServeRecord
    CountAllocations "$tool"
    ExpectStatusRun
    ExpectNoAllocation "status run"
    ;;
allocs-failure-idle)
    run_stdout_target=/dev/full CountAllocations "$tool"
    ExpectFailureExit
    ExpectNoAllocation "failure exit after the idle line"
    ;;
allocs-failure-status)
    ServeRecord
    run_stdout_target=/dev/full CountAllocations "$tool"
    ExpectFailureExit
    ExpectNoAllocation "failure exit after the status line"
    ;;
instructions-idle)
    CountBaseline
    CountInstructions "$tool"
    ExpectIdleRun
    ExpectWithinBudget "idle run" "$run_count" "$baseline_count"
    ;;
instructions-status)
    CountBaseline
    ServeRecord
    CountInstructions "$tool"
    ExpectStatusRun
    ExpectWithinBudget "status run" "$run_count" "$baseline_count"
    ;;
*)
    echo "$0: unknown case $case_name" >&2
    exit 2
    ;;
esac
