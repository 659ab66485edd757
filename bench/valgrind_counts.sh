# Deterministic cost counts of one whole process, from exec to exit, the dynamic loader included.
# Sourced by bench/run and by the footprint tests, so that both count the same way.
#
# Every program runs under valgrind in the same empty environment and from a scratch folder (no
# .valgrindrc there): the loader's work depends on the environment, and both the tool and the
# C baseline must start alike for their counts to compare. Call the functions directly, not in
# $(...): they leave their results in variables.
#   run_count   the count
#   run_status  the program's exit status
#   run_output  the file holding its standard output
#   run_errors  the file holding its standard error
# Standard output goes to $run_stdout_target when that is set (e.g. /dev/full), else to the file.

valgrind_program=$(command -v valgrind || true)
count_scratch=""

RequireValgrind() {
    if [ -z "$valgrind_program" ]; then
        echo "valgrind is not installed (Debian package valgrind, listed in .ci/packages)" >&2
        return 1
    fi
    if [ -z "$count_scratch" ]; then
        count_scratch=$(mktemp -d)
    fi
}

RemoveCountScratch() {
    if [ -n "$count_scratch" ]; then
        rm -rf "$count_scratch"
        count_scratch=""
    fi
}

# Runs PROGRAM [ARGS...] under TOOL with valgrind's messages in $count_scratch/valgrind.log.
RunUnderValgrind() {
    local tool=$1
    shift
    run_output=$count_scratch/stdout
    run_errors=$count_scratch/stderr
    local target=${run_stdout_target:-$run_output}
    : >"$run_output"
    run_status=0
    (cd "$count_scratch" && exec timeout 60 env -i "$valgrind_program" --tool="$tool" \
        --log-file="$count_scratch/valgrind.log" "$@") >"$target" 2>"$run_errors" || run_status=$?
}

# The instructions the program executes (callgrind's Ir total).
CountInstructions() {
    RequireValgrind || return 1
    local out=$count_scratch/callgrind.out
    rm -f "$out"
    RunUnderValgrind callgrind --callgrind-out-file="$out" "$@"
    run_count=$(awk '$1 == "totals:" { print $2 }' "$out" 2>/dev/null)
    if [ -z "$run_count" ]; then
        echo "callgrind gave no count for $*:" >&2
        cat "$count_scratch/valgrind.log" >&2
        return 1
    fi
}

# The heap allocations the program makes (memcheck's "total heap usage: N allocs").
CountAllocations() {
    RequireValgrind || return 1
    RunUnderValgrind memcheck "$@"
    run_count=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$count_scratch/valgrind.log")
    if [ -z "$run_count" ]; then
        echo "memcheck gave no heap summary for $*:" >&2
        cat "$count_scratch/valgrind.log" >&2
        return 1
    fi
    run_count=${run_count//,/}
}

# Starts record-peer on SOCKET and waits (bounded) until it listens.
StartRecordPeer() {
    local peer=$1 socket=$2
    local ready=$count_scratch/peer.ready
    : >"$ready"
    "$peer" "$socket" >"$ready" &
    record_peer_pid=$!
    for _ in $(seq 100); do
        if grep -q '^ready$' "$ready"; then
            return 0
        fi
        if ! kill -0 "$record_peer_pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    echo "record-peer did not come up on $socket" >&2
    StopRecordPeer
    return 1
}

StopRecordPeer() {
    if [ -n "${record_peer_pid:-}" ]; then
        kill "$record_peer_pid" 2>/dev/null || true
        wait "$record_peer_pid" 2>/dev/null || true
        record_peer_pid=""
    fi
}
