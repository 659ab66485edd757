#!/usr/bin/env bash
# Builds the fuzz targets with clang in a folder of their own, from scratch, and runs each one for
# a bounded time from its seed inputs. A crash, a failed check or any sanitizer report fails the
# step; the number of executions of each target is printed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz
seconds=${NOWPLAYING_FUZZ_SECONDS:-60}
targets=(text_operations reply_to_line status_record running_position mpd_answers song_line)

rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOWPLAYING_WERROR=ON -DNOWPLAYING_TESTS=OFF \
  -DNOWPLAYING_FUZZ=ON -DNOWPLAYING_STATIC_TOOL=OFF
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# The targets run side by side, each on one processor, so that the step takes one target's time.
Fuzz() {
  local target=$1 work=$PWD/$build/run-$1 status=0
  mkdir -p "$work/corpus"
  local options=(-max_total_time="$seconds" -jobs=1 -workers=1 -print_final_stats=1
                 -artifact_prefix="$work/")
  # A reply is at most 1000 bytes; the text programs may be longer.
  if [ "$target" = reply_to_line ]; then
    options+=(-max_len=1000)
  else
    options+=(-max_len=4096)
  fi
  # New inputs go to the work corpus; the seeds in the repo are only read.
  (cd "$work" && "$OLDPWD/$build/fuzz_$target" "${options[@]}" corpus \
     "$OLDPWD/fuzz/seeds/$target") >"$work/output.txt" 2>&1 || status=$?
  echo "$status" >"$work/status"
}
echo "== ${targets[*]/#/fuzz_}, side by side, for ${seconds} s"
pids=()
for target in "${targets[@]}"; do
  Fuzz "$target" &
  pids+=($!)
done
wait "${pids[@]}"

failed=0
summary=()
for target in "${targets[@]}"; do
  work=$PWD/$build/run-$target
  status=$(cat "$work/status" 2>/dev/null || echo "?")
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/output.txt" | grep -o '[0-9]*$' \
         | tail -n 1 || true)
  echo "== fuzz_$target"
  if [ "$status" != 0 ] ||
     grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer)|runtime error:|^SUMMARY: ' \
       "$work/output.txt"; then
    failed=1
    cat "$work/output.txt"
    summary+=("fuzz_$target: FAILED after ${runs:-?} executions (exit status $status; inputs in $work)")
  else
    tail -n 12 "$work/output.txt"
    summary+=("fuzz_$target: ${runs:-?} executions, nothing found")
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
