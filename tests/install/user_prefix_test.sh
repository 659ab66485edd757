#!/usr/bin/env bash
# An install for one user, without root: README.md's command, pasted into sh in a home of the
# test's own beside the build, puts the user unit where that user's systemd looks for units (as
# systemd-analyze lists them for that home) and the completions where bash-completion and fish
# look, and where zsh looks with the README's fpath line (each shell completes an option from the
# installed file for that home); README.md's removal, pasted into sh, then takes every file away.
#
# Usage: user_prefix_test.sh BUILD README
# Exit status 0 when all holds, 1 when something does not, 77 when systemd-analyze or
# bash-completion is missing.
set -uo pipefail
# shellcheck source=../support/check_support.sh
. "$(dirname "$0")/../support/check_support.sh"
[ $# -eq 2 ] || { echo "usage: $0 BUILD README" >&2; exit 2; }
build=$(realpath "$1") readme=$2
command=$(grep -m1 -x '    cmake --install build --prefix ~/.local' "$readme" | sed 's/^    //')
[ -n "$command" ] || { echo "FAIL: README.md gives no install for one user"; exit 1; }
Needs "systemd, bash-completion" systemd-analyze
completion_script=/usr/share/bash-completion/bash_completion
[ -r "$completion_script" ] || { echo "SKIP: no $completion_script (Debian bash-completion)"; exit 77; }

home=$(mktemp -d /tmp/user-prefix.XXXXXX) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/runtime" "$home/work"
ln -s "$build" "$home/work/build"
# A login's environment of that home, and nothing of the caller's.
AsTheUser() {
    env -i HOME="$home" XDG_RUNTIME_DIR="$home/runtime" PATH=/usr/bin:/bin "$@"
}
(cd "$home/work" && AsTheUser PATH="$PATH" sh -c "$command") >"$home/install.log" 2>&1 ||
    { cat "$home/install.log"; exit 1; }

unit=$(find "$home/.local" -name 'wavo-standin@.service')
[ -n "$unit" ] || Fail "no unit installed under $home/.local"
paths=$(AsTheUser systemd-analyze --user unit-paths) || Fail "systemd-analyze: $paths"
grep -qxF "${unit%/*}" <<<"$paths" ||
    Fail "the unit is in ${unit%/*}, where the user's systemd does not look: $paths"

# bash-completion loads a command's completion on its first use; the user's own comes first.
# shellcheck disable=SC2016 # expanded by the user's bash
loaded=$(AsTheUser bash -c '. '"$completion_script"'
    __load_completion wavo-standin || exit 1
    shopt -s extdebug
    declare -F "$(complete -p wavo-standin | sed "s/.*-F \([^ ]*\) .*/\1/")"') ||
    Fail "bash-completion found no completion for wavo-standin under $home"
case $loaded in
    *" $home/.local/"*) ;;
    *) Fail "bash-completion loaded another file than the one installed under $home: $loaded" ;;
esac
# fish looks in ~/.local/share/fish/vendor_completions.d for a command on PATH.
if command -v fish >/dev/null; then
    offered=$(AsTheUser PATH="$home/.local/bin:/usr/bin:/bin" fish -c \
        'complete -C "wavo-standin --pa"' | cut -f1 | xargs)
    [ "$offered" = "--path --paused" ] ||
        Fail "fish offers '$offered' for 'wavo-standin --pa' under $home"
else
    echo "fish is missing: its completion for the home is not tried"
fi
# zsh looks where the README's line for ~/.zshrc tells it.
# shellcheck disable=SC2016 # zsh's own $fpath
fpath_line='fpath=(~/.local/share/zsh/site-functions $fpath)'
grep -qF -- "\`$fpath_line\`" "$readme" || Fail "README.md does not give: $fpath_line"
if command -v zsh >/dev/null; then
    printf '%s\n' "$fpath_line" >"$home/.zshrc"
    # shellcheck disable=SC2016 # expanded by the user's zsh
    # The first in fpath is the one zsh loads, whatever else the machine has installed.
    found=$(AsTheUser zsh -c 'source ~/.zshrc
        for folder in $fpath; do
            [[ -e $folder/_wavo-standin ]] && { print -r -- $folder/_wavo-standin; break; }
        done') ||
        Fail "zsh: $found"
    [ "$found" = "$home/.local/share/zsh/site-functions/_wavo-standin" ] ||
        Fail "zsh with the README's fpath finds '$found', not the completion under $home"
else
    echo "zsh is missing: its completion for the home is not tried"
fi

# The removal as README.md gives it, from the same folder: no file of the install is left.
removal=$(grep -m1 '^    tr .* build/install_manifest.txt' "$readme" | sed 's/^    //')
[ -n "$removal" ] || Fail "README.md gives no removal of an install"
(cd "$home/work" && AsTheUser PATH="$PATH" sh -c "$removal") >"$home/removal.log" 2>&1 ||
    Fail "the removal failed: $(cat "$home/removal.log")"
left=$(find "$home/.local" -type f -o -type l)
[ -z "$left" ] || Fail "the removal left: $left"

Finish "an install for one user puts the unit and the completions where they are found, and goes"
