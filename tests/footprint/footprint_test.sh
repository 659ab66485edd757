#!/usr/bin/env bash
# The tool's footprint, by deterministic counts and by what its binary holds:
#   allocs-*        no heap allocation on any path (memcheck, on a build against the host's
#                   dynamic C library, where memcheck sees the allocator);
#   instructions-*  a whole-process instruction count within BUDGET_PERCENT of that of a C
#                   program that only writes the idle line, linked against the dynamic C library
#                   (the baseline, counted in the same test);
#   system-calls-*  at most 14 system calls (strace -c);
#   no-allocator    no allocator linked into the static programs at all (their symbols);
#   size            the shipped program within 64 KiB, without its DWARF.
#
# Usage: footprint_test.sh CASE, with these in the environment:
#   TOOL          the tool's test copy (counted);  DYNAMIC_TOOL  its build against the dynamic
#   SHIPPED       the shipped tool;                              C library (memcheck)
#   BASELINE      the idle-line C program;         STANDIN       the stand-in player's test copy
#   BUDGET_PERCENT  the instruction budget;        COUNTS        bench/valgrind_counts.sh
# The status cases serve the test copies' pipe with STANDIN; the idle cases need it unserved.
# Exit status 0 when the case holds, 1 when it fails, 2 for bad usage.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 CASE (TOOL, DYNAMIC_TOOL, SHIPPED, BASELINE, STANDIN, BUDGET_PERCENT," \
        "COUNTS in the environment)" >&2
    exit 2
fi
case_name=$1
# shellcheck source=../../bench/valgrind_counts.sh
source "$COUNTS"

readonly IdleLine=$'i\'m not playing anything..\r\n'
readonly MostSystemCalls=14
readonly MostBytes=65536

trap 'StopStandin; RemoveCountScratch' EXIT
MakeCountScratch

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
    grep -qF "$ServedTitle" "$run_output" ||
        Fail "status run did not print the served song: $(cat "$run_output")"
}

ExpectFailureExit() {
    # 112: the platform's number for a full device.
    [ "$run_status" -eq 112 ] || Fail "failure exit ended with status $run_status, not 112"
    grep -q '^Runtime error 112 ' "$run_errors" ||
        Fail "failure exit wrote to standard error: $(cat "$run_errors")"
}

ServeSong() {
    StartStandin "$STANDIN" "$TOOL" || Fail "cannot serve the test copies' pipe"
}

ExpectNoAllocation() {
    echo "$1: $run_count heap allocations"
    [ "$run_count" -eq 0 ] || Fail "$1 allocated $run_count times; it must allocate nothing"
}

ExpectWithinBudget() {
    local what=$1 count=$2 floor=$3
    echo "$what: $count instructions, baseline $floor," \
        "ratio $(awk -v a="$count" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"
    [ $((count * 100)) -le $((floor * BUDGET_PERCENT)) ] ||
        Fail "$what runs more than ${BUDGET_PERCENT}% of the baseline's instructions"
}

ExpectFewSystemCalls() {
    echo "$1: $run_count system calls"
    sed -n '3,$p' "$count_scratch/strace.out"
    [ "$run_count" -le "$MostSystemCalls" ] ||
        Fail "$1 makes $run_count system calls, more than $MostSystemCalls"
}

CountBaseline() {
    CountInstructions "$BASELINE"
    [ "$run_status" -eq 0 ] && [ "$(cat "$run_output"; echo x)" = "${IdleLine}x" ] ||
        Fail "the baseline did not print the idle line"
    baseline_count=$run_count
}

# Any allocator's entry points, musl's and glibc's, and the C++ ones.
readonly AllocatorSymbols='^(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|__libc_(malloc|calloc|realloc|free).*|__malloc_.*|__simple_malloc|__expand_heap|sbrk|brk|mmap|mmap64|_Zn[wa].*|_Zd[la].*)$'

ExpectNoAllocator() {
    local program=$1 symbols
    symbols=$(nm "$program" | awk '{ print $NF }')
    # A stripped program would pass for want of symbols.
    grep -qx '_Z11QueryDriverv' <<<"$symbols" || Fail "$program has no symbols to look at"
    local found
    found=$(grep -E "$AllocatorSymbols" <<<"$symbols" || true)
    [ -z "$found" ] || Fail "$program links an allocator: $(echo $found)"
    echo "$program: no allocator among its $(wc -l <<<"$symbols") symbols"
}

case $case_name in
allocs-idle)
    CountAllocations "$DYNAMIC_TOOL"
    ExpectIdleRun
    ExpectNoAllocation "idle run"
    ;;
allocs-status)
    ServeSong
    CountAllocations "$DYNAMIC_TOOL"
    ExpectStatusRun
    ExpectNoAllocation "status run"
    ;;
allocs-failure-idle)
    run_stdout_target=/dev/full CountAllocations "$DYNAMIC_TOOL"
    ExpectFailureExit
    ExpectNoAllocation "failure exit after the idle line"
    ;;
allocs-failure-status)
    ServeSong
    run_stdout_target=/dev/full CountAllocations "$DYNAMIC_TOOL"
    ExpectFailureExit
    ExpectNoAllocation "failure exit after the status line"
    ;;
instructions-idle)
    CountBaseline
    CountInstructions "$TOOL"
    ExpectIdleRun
    ExpectWithinBudget "idle run" "$run_count" "$baseline_count"
    ;;
instructions-status)
    CountBaseline
    ServeSong
    CountInstructions "$TOOL"
    ExpectStatusRun
    ExpectWithinBudget "status run" "$run_count" "$baseline_count"
    ;;
system-calls-idle)
    CountSystemCalls "$TOOL"
    ExpectIdleRun
    ExpectFewSystemCalls "idle run"
    ;;
system-calls-status)
    ServeSong
    CountSystemCalls "$TOOL"
    ExpectStatusRun
    ExpectFewSystemCalls "status run"
    ;;
no-allocator)
    ExpectNoAllocator "$SHIPPED"
    ExpectNoAllocator "$TOOL"
    ;;
size)
    # The program without its DWARF, which the package moves into nowplaying-dbgsym and no run
    # loads; its symbols stay, where the package strips them too.
    shipped=$count_scratch/shipped
    strip --strip-debug -o "$shipped" "$SHIPPED"
    bytes=$(stat -c %s "$shipped")
    echo "$SHIPPED without its DWARF: $bytes bytes, at most $MostBytes"
    [ "$bytes" -le "$MostBytes" ] || Fail "$SHIPPED is larger than $MostBytes bytes"
    ;;
*)
    echo "$0: unknown case $case_name" >&2
    exit 2
    ;;
esac
