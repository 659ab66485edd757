#!/usr/bin/env bash
# Runs the whole test suite once more in an empty environment, as `env -i`, cron or a fresh
# container start it: no locale (so not UTF-8), no HOME, no sbin folders in PATH. The tests must
# not lean on what the caller's environment happens to hold.
set -euo pipefail
cd "$(dirname "$0")/../.."

env -i PATH=/usr/bin:/bin ctest --test-dir build --output-on-failure -j "$(nproc)" --no-tests=error
