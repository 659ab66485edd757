#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it from the build: its name, its files, its control
# fields, lintian's silence, and an install and removal with dpkg into a root of its own (the
# machine's own dpkg database is never touched); and the package of its symbols beside it.
#
# Usage: package_test.sh BUILD SCRATCH VERSION DEPENDS...
#   BUILD: the build folder; SCRATCH: a folder the test may empty; VERSION: the project's;
#   DEPENDS: packages that Depends must name (those of the libraries this build links).
#   In the environment, STATIC_TOOL=TRUE: the build's tool is the static one; OPTIMISED=0: the
#   build does not optimise (1 when unset).
# Exit status 0 when all holds, 1 when something fails, 77 when a tool it needs is missing.
set -uo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 BUILD SCRATCH VERSION DEPENDS..." >&2
    exit 2
fi
build=$1 scratch=$2 version=$3
shift 3
wanted_depends=("$@")
# shellcheck source=../support/check_support.sh
. "$(dirname "$0")/../support/check_support.sh"
cpack=${CPACK:-cpack} # the build's own, when the test is run by ctest
Needs "cmake, dpkg-dev, lintian, binutils" "$cpack" dpkg dpkg-deb dpkg-shlibdeps lintian readelf \
    addr2line

rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# Made as the README says, but into the scratch folder, so that a package of the user's own in
# the build folder stays as it is.
if ! (cd "$build" && "$cpack" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/nowplaying_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $deb; cpack made: $(ls "$scratch/out")"
    exit 1
fi

# Its files, with their modes: nothing more, nothing less.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)
expected=$(sort <<'FILES'
-rwxr-xr-x ./usr/bin/nowplaying
-rwxr-xr-x ./usr/bin/wavo-standin
-rwxr-xr-x ./usr/bin/nowplaying-follow
-rw-r--r-- ./usr/share/man/man1/nowplaying.1.gz
-rw-r--r-- ./usr/share/man/man1/wavo-standin.1.gz
-rw-r--r-- ./usr/share/man/man1/nowplaying-follow.1.gz
-rw-r--r-- ./usr/lib/systemd/user/wavo-standin@.service
-rw-r--r-- ./usr/share/bash-completion/completions/wavo-standin
-rw-r--r-- ./usr/share/bash-completion/completions/nowplaying-follow
-rw-r--r-- ./usr/share/zsh/vendor-completions/_wavo-standin
-rw-r--r-- ./usr/share/zsh/vendor-completions/_nowplaying-follow
-rw-r--r-- ./usr/share/fish/vendor_completions.d/wavo-standin.fish
-rw-r--r-- ./usr/share/fish/vendor_completions.d/nowplaying-follow.fish
-rw-r--r-- ./usr/share/doc/nowplaying/README.md
-rw-r--r-- ./usr/share/doc/nowplaying/copyright
-rw-r--r-- ./usr/share/doc/nowplaying/changelog.gz
FILES
)
# What lintian says of the static tool and does not hold, with the reason.
if [ "${STATIC_TOOL:-}" = TRUE ]; then
    expected=$(sort <<<"$expected
-rw-r--r-- ./usr/share/lintian/overrides/nowplaying")
fi
[ "$files" = "$expected" ] || Fail "the package's files:
$files
expected:
$expected"
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = "root/root" ] || Fail "files not owned by root/root: $owners"

# Its control fields.
Field() { dpkg-deb -f "$deb" "$1"; }
# field        expected value (a shell pattern)
while read -r field pattern; do
    # shellcheck disable=SC2053
    [[ $(Field "$field") == $pattern ]] || Fail "$field is '$(Field "$field")', not $pattern"
done <<FIELDS
Package        nowplaying
Version        $version
Architecture   $arch
Section        sound
Priority       optional
Maintainer     ?*<?*@?*>
Description    ?*
Depends        *libc6*
FIELDS
depends=$(Field Depends)
for package in "${wanted_depends[@]}"; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
        Fail "Depends ($depends) does not name $package"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || Fail "no long description"
# The long description names each program the package holds. (Read once: grep -q ending the
# pipe at its first match would fail the pipe as the writer is cut off.)
description=$(dpkg-deb -f "$deb" Description)
for program in nowplaying nowplaying-follow wavo-standin; do
    grep -qw -- "$program" <<<"$description" || Fail "the description does not name $program"
done

# The changelog's newest entry is this version.
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/nowplaying/changelog.gz |
    gzip -dc | head -1)
[[ $changelog == "nowplaying ($version) "* ]] || Fail "the changelog starts '$changelog'"

# lintian, with its informational, experimental and pedantic tags too, says nothing that the package does not
# override (and an override that matches nothing is a tag of its own). A build that does not
# optimise goes without fortified calls, which lintian notes: there only an error fails.
Lintian() {
    lintian --display-info --display-experimental --pedantic --tag-display-limit 0 "$1" 2>&1 |
        grep -v '^running with root privileges is not recommended!$'
}
said=$(Lintian "$deb")
if [ "${OPTIMISED:-1}" = 1 ]; then
    [ -z "$said" ] || Fail "lintian -I --pedantic says:
$said"
else
    # shellcheck disable=SC2001 # one prefix for each line
    [ -z "$said" ] || sed 's/^/lintian: /' <<<"$said"
    ! grep -q '^E: ' <<<"$said" || Fail "lintian reports errors"
fi

# Installed into a dpkg root of its own and removed again: every file was the package's.
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status" "$admin/available"
# The root has none of the libraries the package depends on, and a container's dpkg may be told
# to leave out documents: the test wants every file.
# dpkg looks for ldconfig and start-stop-daemon in PATH, which may lack the sbin folders (env -i).
dpkg_in_root=(env "PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg "--root=$root"
    "--log=$scratch/dpkg.log" --force-not-root --force-depends "--path-include=*")
if ! "${dpkg_in_root[@]}" -i "$deb" >"$scratch/dpkg.out" 2>&1; then
    cat "$scratch/dpkg.out"
    Fail "dpkg -i into $root failed"
fi
installed=$(cd "$root" && find . -path ./var -prune -o -type f -print | sort)
packaged=$(awk '{ print $2 }' <<<"$expected" | sort)
[ "$installed" = "$packaged" ] || Fail "dpkg -i installed:
$installed"
"$root/usr/bin/wavo-standin" --help >/dev/null || Fail "the installed wavo-standin --help fails"
# Each shell looks in the folder of its completions: zsh's own fpath, fish's own vendor folder.
if command -v zsh >/dev/null; then
    zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
        Fail "zsh does not look in /usr/share/zsh/vendor-completions: $(zsh -fc 'print $fpath')"
fi
if command -v fish >/dev/null; then
    env -i HOME="$scratch" fish -c 'string join \n -- $fish_complete_path' |
        grep -qx /usr/share/fish/vendor_completions.d ||
        Fail "fish does not look in /usr/share/fish/vendor_completions.d"
fi
"$root/usr/bin/nowplaying-follow" --help >/dev/null ||
    Fail "the installed nowplaying-follow --help fails"

# The symbols, in a package of their own as Debian ships them: a file under /usr/lib/debug/.build-id
# for each installed program, named by its build ID, that names the function of the tool's failed
# check (README.md: addr2line finds it by the build ID); the programs themselves are stripped.
ddeb=$scratch/out/nowplaying-dbgsym_${version}_${arch}.ddeb
if [ -f "$ddeb" ]; then
    [ "$(dpkg-deb -f "$ddeb" Package)" = nowplaying-dbgsym ] || Fail "the symbols' package name"
    [ "$(dpkg-deb -f "$ddeb" Depends)" = "nowplaying (= $version)" ] ||
        Fail "the symbols' package depends on '$(dpkg-deb -f "$ddeb" Depends)'"
    # Its md5sums name its files as dpkg and lintian read them: by their paths in the package.
    summed=$(dpkg-deb -I "$ddeb" md5sums | awk '{ print "./" $2 }' | sort)
    held=$(dpkg-deb -c "$ddeb" | awk '$1 ~ /^-/ { print $6 }' | sort)
    [ "$summed" = "$held" ] || Fail "the symbols' md5sums name: $summed; it holds: $held"
    modes=$(dpkg-deb -c "$ddeb" | awk '$6 ~ /\.debug$/ { print $1 }' | sort -u)
    [ "$modes" = "-rw-r--r--" ] || Fail "the debug files' modes: $modes"
    # lintian says nothing of it either, but that it cannot tell without a source package (which
    # this project does not make) whether its documents' link points into its own.
    said=$(Lintian "$ddeb" | grep -vx 'I: nowplaying-dbgsym: cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package')
    if [ "${OPTIMISED:-1}" = 1 ]; then
        [ -z "$said" ] || Fail "lintian -I -E --pedantic says of the symbols' package:
$said"
    else
        ! grep -q '^E: ' <<<"$said" || Fail "lintian reports errors in the symbols' package: $said"
    fi
    if "${dpkg_in_root[@]}" -i "$ddeb" >"$scratch/dpkg.out" 2>&1; then
        verified=$("${dpkg_in_root[@]}" --verify nowplaying-dbgsym 2>&1)
        [ -z "$verified" ] || Fail "dpkg --verify nowplaying-dbgsym: $verified"
        for program in nowplaying wavo-standin nowplaying-follow; do
            id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: //p')
            [ -n "$id" ] || Fail "the packaged $program has no build ID"
            [ -f "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
                Fail "no symbols of $program (build ID $id) in the symbols' package"
            ! readelf -S "$root/usr/bin/$program" | grep -c '\.symtab' >/dev/null ||
                Fail "the packaged $program is not stripped"
        done
        # The function of the failed check when standard output is full, for the tool and for
        # the follower (its one write, which every line goes through, or its end once the reader
        # has gone), named from the debug file of the installed program.
        while read -r program functions; do
            id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: //p')
            at=$("$root/usr/bin/$program" 2>&1 >/dev/full </dev/null |
                sed -n 's/^Runtime error 112 at \([0-9A-F]*\) .*/\1/p')
            named=$(addr2line -f -C -e "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" \
                "0x$at" | head -1)
            [[ " $functions " == *" $named "* ]] ||
                Fail "$program's failed check at 0x$at is named '$named', not one of: $functions"
            # The place in its source too, which only DWARF holds.
            place=$(addr2line -e "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "0x$at")
            [[ $place == *.cpp:[0-9]* ]] || Fail "$program's failed check at 0x$at is at '$place'"
        done <<'FAILURES'
nowplaying          ReportIdle()
nowplaying-follow   (anonymous namespace)::WriteSome(unsigned char const*, unsigned long) EndForGoneReader()
FAILURES
        # Every program's debug file holds its DWARF.
        for program in nowplaying wavo-standin nowplaying-follow; do
            id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: //p')
            readelf -S "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" |
                grep -c '\.debug_info' >/dev/null || Fail "the symbols of $program hold no DWARF"
        done
        "${dpkg_in_root[@]}" -r nowplaying-dbgsym >"$scratch/dpkg.out" 2>&1 ||
            Fail "dpkg -r nowplaying-dbgsym failed: $(cat "$scratch/dpkg.out")"
    else
        Fail "dpkg -i of the symbols' package failed: $(cat "$scratch/dpkg.out")"
    fi
else
    Fail "no $ddeb; cpack made: $(ls "$scratch/out")"
fi
# shellcheck disable=SC2016 # the unit's own $WAVO_STANDIN_OPTIONS, not the shell's
grep -qx 'ExecStart=/usr/bin/wavo-standin --%i $WAVO_STANDIN_OPTIONS' \
    "$root/usr/lib/systemd/user/wavo-standin@.service" ||
    Fail "the packaged unit does not start /usr/bin/wavo-standin"

if ! "${dpkg_in_root[@]}" -r nowplaying >"$scratch/dpkg.out" 2>&1; then
    cat "$scratch/dpkg.out"
    Fail "dpkg -r nowplaying failed"
fi
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || Fail "dpkg -r left behind:
$left"

Finish "package $(basename "$deb") and its symbols: files, fields, lintian, install and removal hold"
