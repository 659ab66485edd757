#!/usr/bin/env bash
# Builds everything a second time with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole test suite there, in the caller's environment. Every process that the tests start
# writes its reports to one folder, so a report fails the step even where no test looks at that
# process's exit status.
# Tests that count instructions or allocations under valgrind are left out: they cannot run
# under the sanitizers' run-time. The tool is linked against the host's C library here, as the
# sanitizers' run-time needs.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-asan
reports=$PWD/$build/sanitizer-reports
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNOWPLAYING_WERROR=ON -DNOWPLAYING_STATIC_TOOL=OFF \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers"
cmake --build "$build" -j "$(nproc)"

mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/report:log_exe_name=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$reports/report:log_exe_name=1:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="log_path=$reports/report:log_exe_name=1"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --no-tests=error -LE valgrind ||
  status=$?

if [ -n "$(ls -A "$reports")" ]; then
  echo "== sanitizer reports"
  for report in "$reports"/*; do
    echo "-- $report"
    cat "$report"
  done
  status=1
fi
exit "$status"
