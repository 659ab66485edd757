#!/usr/bin/env bash
# .ci/install-packages run by a user who is not root and has no sudo: with a package missing, one
# line on stderr saying what to run as root, and status 1; with none missing, nothing and status 0.
#
# Usage: install_packages_test.sh SCRIPT
#   SCRIPT: the .ci/install-packages to try. Run as root, the test tries it as nobody.
# Exit status 0 when every case holds, 1 when one fails, 77 when there is no user to try it as.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 SCRIPT" >&2
    exit 2
fi
# shellcheck source=../support/check_support.sh
source "$(dirname "$0")/../support/check_support.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
# A copy of the script, so that the user it runs as can read it wherever the sources are.
mkdir "$scratch/.ci"
cp "$1" "$scratch/.ci/install-packages"
chmod 755 "$scratch/.ci/install-packages"
# Every program of the machine but sudo, so that the run has none whether the machine has one.
mkdir "$scratch/bin"
for program in /usr/bin/* /usr/sbin/*; do
    name=${program##*/}
    [ "$name" = sudo ] || [ -e "$scratch/bin/$name" ] || ln -s "$program" "$scratch/bin/$name"
done

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    Needs util-linux setpriv
    id nobody >/dev/null 2>&1 || { echo "SKIP: there is no user nobody"; exit 77; }
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi

# Runs the script on a list of the given packages, as a user without root or sudo; sets status,
# out and err.
Run() {
    printf '%s\n' '# a comment line' "$@" >"$scratch/list"
    chmod 644 "$scratch/list"
    env -i PATH="$scratch/bin" "${as_user[@]}" bash "$scratch/.ci/install-packages" \
        "$scratch/list" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}

missing=nowplaying-no-such-package
Run bash "$missing"
[ "$status" -eq 1 ] || Fail "a missing package without sudo: status $status, expected 1 ($err)"
[ -z "$out" ] || Fail "a missing package without sudo: printed '$out' on stdout"
expected="install-packages: missing $missing, and no sudo to install them: as root, run bash"
expected+=" $scratch/.ci/install-packages $scratch/list"
[ "$err" = "$expected" ] || Fail "a missing package without sudo: said '$err', expected '$expected'"

Run bash coreutils
[ "$status" -eq 0 ] || Fail "nothing missing: status $status, expected 0 ($err)"
[ -z "$out$err" ] || Fail "nothing missing: printed '$out$err'"

Finish "install-packages says what to run as root"
