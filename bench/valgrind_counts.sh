# Deterministic cost counts of one whole process, from exec to exit (valgrind, strace), and the
# stand-in player that serves the status runs. Sourced by bench/run and by the footprint tests, so
# that both count the same way.
#
# Every program runs in the same empty environment and from a scratch folder (no .valgrindrc
# there): a dynamic loader's work depends on the environment, and the programs compared must
# start alike for their counts to compare. Call the functions directly, not in $(...): they leave
# their results in variables.
#   run_count   the count
#   run_status  the program's exit status
#   run_output  the file holding its standard output
#   run_errors  the file holding its standard error
# Standard output goes to $run_stdout_target when that is set (e.g. /dev/full), else to the file.
# The environment is empty but for the NAME=VALUE words in the array count_environment, if set.

valgrind_program=$(command -v valgrind || true)
strace_program=$(command -v strace || true)
count_scratch=""
standin_pid=""
count_environment=()

MakeCountScratch() {
    if [ -z "$count_scratch" ]; then
        count_scratch=$(mktemp -d)
    fi
}

RequireValgrind() {
    if [ -z "$valgrind_program" ]; then
        echo "valgrind is not installed (Debian package valgrind, listed in .ci/packages)" >&2
        return 1
    fi
    MakeCountScratch
}

RequireStrace() {
    if [ -z "$strace_program" ]; then
        echo "strace is not installed (Debian package strace, listed in .ci/packages)" >&2
        return 1
    fi
    MakeCountScratch
}

RemoveCountScratch() {
    if [ -n "$count_scratch" ]; then
        rm -rf "$count_scratch"
        count_scratch=""
    fi
}

# Runs COMMAND... in the empty environment, from the scratch folder, bounded.
RunCounted() {
    run_output=$count_scratch/stdout
    run_errors=$count_scratch/stderr
    local target=${run_stdout_target:-$run_output}
    : >"$run_output"
    run_status=0
    local environment=("${count_environment[@]}")
    (cd "$count_scratch" && exec timeout 60 env -i "${environment[@]}" "$@") >"$target" \
        2>"$run_errors" || run_status=$?
}

# Runs PROGRAM [ARGS...] under valgrind's TOOL, its messages in $count_scratch/valgrind.log.
RunUnderValgrind() {
    local tool=$1
    shift
    RunCounted "$valgrind_program" --tool="$tool" --log-file="$count_scratch/valgrind.log" "$@"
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

# The heap allocations the program makes (memcheck's "total heap usage: N allocs"). A static
# program's allocator is hidden from memcheck, which then counts nothing: count a dynamic build.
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

# The system calls the process makes, as `strace -c` counts them: execve included, exit_group
# (which never returns) not.
CountSystemCalls() {
    RequireStrace || return 1
    local out=$count_scratch/strace.out
    rm -f "$out"
    RunCounted "$strace_program" -f -c -o "$out" -- "$@"
    run_count=$(awk '$NF == "total" { print $4 }' "$out" 2>/dev/null)
    if [ -z "$run_count" ]; then
        echo "strace gave no count for $*:" >&2
        cat "$out" "$run_errors" >&2
        return 1
    fi
}

# The song the stand-in serves for the status runs, and a text of it the tool prints.
readonly ServedTitle="Lanterns On The Water"
ServedSong=(--path 'C:/MUSIC/Quiet Harbour/02 Lanterns On The Water.flac' --title "$ServedTitle"
    --artist "Quiet Harbour" --length 4:37 --position 1:05 --paused)

# WaitUntilServed TOOL PID: true once TOOL prints the served song, within 5 s; false at once when
# PID (the process that serves it) has ended.
WaitUntilServed() {
    local tool=$1 pid=$2
    for _ in $(seq 100); do
        if "$tool" 2>/dev/null | grep -qF "$ServedTitle"; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        sleep 0.05
    done
    return 1
}

# Starts STANDIN (the stand-in player's test copy) with the served song and waits, bounded,
# until TOOL (the tool's copy of the same pipe folder) prints it. Paused, so that every run gets
# the same record and the counts do not depend on the clock.
StartStandin() {
    local standin=$1 tool=$2
    MakeCountScratch
    "$standin" "${ServedSong[@]}" 2>"$count_scratch/standin.err" &
    standin_pid=$!
    if WaitUntilServed "$tool" "$standin_pid"; then
        return 0
    fi
    echo "wavo-standin did not come up:" >&2
    cat "$count_scratch/standin.err" >&2
    StopStandin
    return 1
}

StopStandin() {
    if [ -n "$standin_pid" ]; then
        kill "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
        standin_pid=""
    fi
}

# Stops the stand-in traced by `strace` (whose process id is in `traced`): its one child is the
# player, which is ended, and then strace, which ends with it.
traced=""
StopTraced() {
    if [ -n "$traced" ]; then
        local player=""
        read -r player _ <"/proc/$traced/task/$traced/children" 2>/dev/null || true
        if [ -n "$player" ]; then
            kill "$player" 2>/dev/null || true
        fi
        wait "$traced" 2>/dev/null || true
        traced=""
    fi
}
