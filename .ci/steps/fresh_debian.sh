#!/usr/bin/env bash
# The README's commands to build and run the tool, to make the package and to run the tests, as
# written, each on a fresh minimal Debian of this release (.ci/fresh-debian), made in a folder
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/nowplaying-fresh.XXXXXX")
trap 'rm -rf "$folder"' EXIT
bash .ci/fresh-debian "$folder"
