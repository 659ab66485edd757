#!/usr/bin/env bash
# systemd's own check of the user unit as `cmake --install` puts it in place: no complaint about
# any setting, the program it starts exists and runs, its manual pages are found.
#
# Usage: verify_unit_test.sh BUILD STAGE UNIT-DIR MAN-DIR
#   installs BUILD into STAGE; UNIT-DIR and MAN-DIR are the units' and pages' folders in it.
# Exit status 0 when systemd-analyze says nothing, 1 when it complains, 77 when it is missing.
set -uo pipefail
# Under `env -i` the shell's own search path is not in the environment, and cmake finds its
# modules from the path it was found by.
export PATH

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD STAGE UNIT-DIR MAN-DIR" >&2
    exit 2
fi
build=$1 stage=$2 unit_dir=$3 man_dir=$4
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is missing (Debian package systemd)"
    exit 77
fi

rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null || exit 1
trap 'rm -rf "$stage"' EXIT
# A user manager of its own for the check, whoever runs it (root in a container included).
runtime=$stage/runtime
mkdir -m 700 "$runtime"
# It loads our unit and the one target every service needs, and none of the machine's user units:
# theirs are not ours to judge, and a socket of theirs under a long runtime path does not fit.
targets=$stage/targets
mkdir "$targets"
printf '[Unit]\nDescription=Basic System\n' >"$targets/basic.target"

status=0
said=$(cd "$stage" && XDG_RUNTIME_DIR=$runtime MANPATH=$stage/$man_dir \
    SYSTEMD_UNIT_PATH=$stage/$unit_dir:$targets \
    systemd-analyze --user verify "$stage/$unit_dir/wavo-standin@.service" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$said" ]; then
    echo "FAIL: systemd-analyze verify: status $status"
    echo "$said"
    exit 1
fi
echo "systemd-analyze verify: clean"
