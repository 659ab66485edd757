#!/usr/bin/env bash
# user_manager.sh where a user manager of the test's own cannot run: in a chroot as debootstrap
# makes one (its root no mount point, /sys with no control group hierarchy mounted), as root and
# as a user, and in one whose root is a mount point. The script skips (status 77) with one line
# that names every reason, and starts no manager.
#
# Usage: user_manager_skip_test.sh SCRIPT
#   SCRIPT: the user_manager.sh to try.
# Exit status 0 when every case holds, 1 when one fails, 77 when the cases cannot be set up here
# (they need root and a private mount namespace).
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 SCRIPT" >&2
    exit 2
fi
script=$(realpath "$1")
# shellcheck source=../support/check_support.sh
source "$(dirname "$0")/../support/check_support.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the chroots of the cases need root"
    exit 77
fi
Needs "util-linux coreutils" unshare chroot setpriv findmnt
if ! refused=$(unshare -m --propagation private true 2>&1); then
    echo "SKIP: no private mount namespace to make the chroots in ($refused)"
    exit 77
fi
id nobody >/dev/null 2>&1 || { echo "SKIP: there is no user nobody"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the script in a chroot of the machine's /usr and /etc, as USER, with the root a mount point
# when ROOT_MOUNTED is yes; sets status and out (its output and errors).
Run() {
    local user=$1 root_mounted=$2 root=$scratch/root
    rm -rf "$root"
    mkdir -p "$root"/{usr,etc,dev,proc,sys,tmp,work/runtime,work/config,work/units}
    chmod 755 "$root" && chmod 1777 "$root/tmp"
    for link in bin sbin lib lib32 lib64 libx32; do
        [ -e "/$link" ] && ln -s "usr/$link" "$root/$link"
    done
    cp "$script" "$root/user_manager.sh"
    # shellcheck disable=SC2016 # expanded inside the namespace
    out=$(unshare -m --propagation private sh -c '
        root=$1 root_mounted=$2 user=$3
        set -e
        if [ "$root_mounted" = yes ]; then mount --bind "$root" "$root"; fi
        mount --bind /usr "$root/usr"
        mount --bind /etc "$root/etc"
        mount --rbind /dev "$root/dev"
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys"
        set +e
        exec chroot "$root" setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
            bash /user_manager.sh /work/runtime /work/config /work/units
    ' case "$root" "$root_mounted" "$user" 2>&1 </dev/null)
    status=$?
    [ ! -e "$root/work/runtime/manager.log" ] || out+=" (and a manager started: $(cat "$root/work/runtime/manager.log"))"
}

propagation="no mount namespace with private propagation"
cgroups="no control group hierarchy (neither cgroup2 nor systemd's own is mounted)"
while IFS='|' read -r user root_mounted reasons; do
    Run "$user" "$root_mounted"
    expected="SKIP: a user manager of the test's own cannot run here: $reasons"
    case_name="as $user, the root a mount point: $root_mounted"
    [ "$status" -eq 77 ] || Fail "$case_name: status $status, expected 77 ($out)"
    # A pattern: unshare's own words for the refusal stand in the brackets.
    # shellcheck disable=SC2254
    case $out in
        $expected) ;;
        *) Fail "$case_name: said '$out', expected '$expected'" ;;
    esac
done <<CASES
root|no|$propagation (*); $cgroups
nobody|no|not root, which its control group and mounts need; $propagation (the root is no mount point); $cgroups
root|yes|$cgroups
nobody|yes|not root, which its control group and mounts need; $cgroups
CASES

Finish "user_manager.sh names every reason it cannot run here"
