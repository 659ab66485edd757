#!/usr/bin/env bash
# A systemd user manager of the test's own, on a machine whose PID 1 need not be systemd: its
# runtime folder, settings folder and unit folder are the test's, it loads no other unit, runs no
# generator, and lives in a control group and a mount namespace of its own. Its messages and its
# services' output go to RUNTIME/manager.log.
#
# Usage: user_manager.sh RUNTIME CONFIG UNITS [USER]
#   runs `systemd --user` for USER (root when not given) until SIGTERM, on which every unit is
#   stopped and the manager exits; `systemctl --user` reaches it with XDG_RUNTIME_DIR=RUNTIME,
#   which the manager sees where a login gives it, as /run/user/UID. The three folders become
#   USER's.
# Exit status 0 after SIGTERM, 77 when no user manager can be run here (not root, no systemd, no
# mount namespace with private propagation, no control group hierarchy), saying every reason.
set -uo pipefail

if [ $# -ne 3 ] && [ $# -ne 4 ]; then
    echo "usage: $0 RUNTIME CONFIG UNITS [USER]" >&2
    exit 2
fi
runtime=$1 config=$2 units=$3 user=${4:-root}
manager=
for candidate in /usr/lib/systemd/systemd /lib/systemd/systemd; do
    [ -x "$candidate" ] && manager=$candidate && break
done
# Every reason why no user manager can run here, so that one skip names all that is missing.
reasons=()
[ -n "$manager" ] || reasons+=("no systemd (Debian package systemd)")
if [ "$(id -u)" -ne 0 ]; then
    reasons+=("not root, which its control group and mounts need")
    # Without root, whether a mount namespace could be private is seen from the root alone.
    findmnt -rn --mountpoint / >/dev/null ||
        reasons+=("no mount namespace with private propagation (the root is no mount point)")
# A chroot whose root is no mount point (as debootstrap's) cannot make its mounts private.
elif ! refused=$(unshare -m --propagation private true 2>&1); then
    reasons+=("no mount namespace with private propagation ($refused)")
fi
hierarchies=$(findmnt -rn -t cgroup2 -o TARGET; findmnt -rn -t cgroup -O name=systemd -o TARGET)
[ -n "$hierarchies" ] ||
    reasons+=("no control group hierarchy (neither cgroup2 nor systemd's own is mounted)")
if [ ${#reasons[@]} -ne 0 ]; then
    joined=$(printf '; %s' "${reasons[@]}")
    echo "SKIP: a user manager of the test's own cannot run here: ${joined#; }"
    exit 77
fi

uid=$(id -u "$user") || exit 1
gid=$(id -g "$user") || exit 1
home=$(getent passwd "$user" | cut -d: -f6)

# The targets a manager starts and stops by, and nothing they would pull in.
targets=$runtime/targets
mkdir -p "$targets" "$config/systemd"
printf '[Unit]\nDescription=Basic System\n' >"$targets/basic.target"
printf '[Unit]\nDescription=Default\n' >"$targets/default.target"
printf '[Unit]\nDefaultDependencies=no\nRefuseManualStart=yes\n' >"$targets/shutdown.target"
printf '[Unit]\nDefaultDependencies=no\nRequires=systemd-exit.service\nAfter=systemd-exit.service\n' \
    >"$targets/exit.target"
printf '[Unit]\nDefaultDependencies=no\nRequires=shutdown.target\nAfter=shutdown.target\nSuccessAction=exit-force\n[Service]\nSlice=-.slice\n' \
    >"$targets/systemd-exit.service"
# No journal runs for this manager: what its services say goes where its own messages go.
printf '[Manager]\nDefaultStandardOutput=inherit\nDefaultStandardError=inherit\n' \
    >"$config/systemd/user.conf"
chown -R "$uid:$gid" "$runtime" "$config" "$units" || exit 1

# The manager puts each unit in a control group under its own: one made here for it, in each
# hierarchy it uses (cgroup2, and systemd's own where the machine mounts both).
groups=()
name=nowplaying-user-manager-$$
leave_groups() {
    for parent in "${groups[@]}"; do
        echo $$ >"$parent/cgroup.procs"
        find "$parent/$name" -depth -type d -exec rmdir {} + 2>/dev/null
    done
}
trap leave_groups EXIT
for mount_point in $hierarchies; do
    if [ "$(findmnt -rn -o FSTYPE "$mount_point")" = cgroup2 ]; then
        own=$(sed -n 's/^0:://p' /proc/self/cgroup)
    else
        own=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
    fi
    parent=$mount_point${own%/}
    if ! mkdir "$parent/$name" 2>/dev/null; then
        echo "SKIP: no control group can be made here for a user manager ($parent)"
        exit 77
    fi
    groups+=("$parent")
    echo $$ >"$parent/$name/cgroup.procs" || exit 1
    # Delegated to the user, as a login's manager gets its own.
    chown -R "$uid:$gid" "$parent/$name" || exit 1
done
exec >>"$runtime/manager.log" 2>&1

# In a build with the sanitizers, their run-time in the player must not look for leaks: it stops
# the world with ptrace, which the unit's sandbox rightly forbids (the player's leaks are looked
# for where the tests run it directly). Any other report ends the player, which fails the test.
sanitizers="ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"

# systemd runs as a user manager only where the system was booted with systemd: in the manager's
# own mount namespace, /run is made anew with the mark of that, the folder in which units' mount
# namespaces are set up (PID 1 makes it at boot), and the user's runtime folder.
unshare -m --propagation private env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" \
    XDG_RUNTIME_DIR="/run/user/$uid" XDG_CONFIG_HOME="$config" SYSTEMD_UNIT_PATH="$units:$targets" \
    SYSTEMD_GENERATOR_PATH="$targets" SYSTEMD_ENVIRONMENT_GENERATOR_PATH="$targets" \
    SYSTEMD_LOG_TARGET=console $sanitizers manager="$manager" runtime="$runtime" uid="$uid" gid="$gid" sh -c '
    mount -t tmpfs -o mode=0755 tmpfs /run &&
        mkdir -p /run/systemd/system "/run/user/$uid" && mkdir -m 0700 /run/systemd/unit-root &&
        mount --bind "$runtime" "/run/user/$uid" || exit 1
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups "$manager" --user' &
child=$!
trap 'kill -TERM $child' TERM
wait $child
trap - TERM
wait $child
