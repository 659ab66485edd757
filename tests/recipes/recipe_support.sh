# shellcheck shell=bash
# Sourced by the tests that run a recipe of README.md and nowplaying(1) in the real program: the
# check of the test's arguments and of the programs it needs, the check that both documents give
# the recipe, the stand-in serving a song, the processes and the scratch folder the test cleans up,
# and the wait for a condition; for the bar tests, the run as a user other than root that sway
# needs, the sanitizers' settings, the bars (waybar in a headless sway, polybar on an X screen:
# the recipe's beside one that shows the expected text), the comparison of their pixels and the
# check of their logs. Needs, Fail and Finish come from tests/support/check_support.sh.

# shellcheck source=../support/check_support.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/check_support.sh"

# Ends the test with status 2 unless it is given its five arguments.
CheckArguments() {
    if [ $# -ne 5 ]; then
        echo "usage: $0 STANDIN TOOL PIPE-BASE README PAGE" >&2
        exit 2
    fi
}

started=()
# Sockets of the tmux servers the test started: they leave the test's processes, so are ended
# through their socket.
tmux_servers=()
# Process groups that StartGroup started: commands whose children outlive them (a pipeline that sh
# runs), so are ended as a whole.
groups=()
Cleanup() {
    local socket index group
    for socket in "${tmux_servers[@]}"; do
        tmux -S "$socket" kill-server 2>/dev/null
    done
    for group in "${groups[@]}"; do
        kill -- "-$group" 2>/dev/null
        wait "$group" 2>/dev/null
        # Its other members are not this shell's children: waited for until the group is gone.
        for ((index = 0; index < 100; index++)); do
            kill -0 -- "-$group" 2>/dev/null || break
            sleep 0.05
        done
    done
    for ((index = ${#started[@]} - 1; index >= 0; index--)); do
        kill "${started[index]}" 2>/dev/null
        wait "${started[index]}" 2>/dev/null
    done
    rm -rf "$scratch"
}

# RunAgainAsUser PIPE-BASE-INDEX ARGUMENT...: sway refuses to run as root. Run by root, the test
# runs itself again, with its ARGUMENTs, as user 1000 of a user namespace of its own, who is root
# outside and so reads and writes what root does; where the kernel allows no user namespace (in a
# chroot), as nobody, from copies of the test, its helpers and every ARGUMENT but the pipe base
# (number PIPE-BASE-INDEX, from 1) in a folder of its own under /tmp: nobody may not reach the
# originals (a work tree in root's home, which only root may enter). The stand-in, the bars and
# the tool they run are all that user. Returns at once when not run by root.
RunAgainAsUser() {
    local base_index=$1 index argument base
    shift
    [ "$(id -u)" -eq 0 ] || return 0
    base=${!base_index}
    # The pipe base as the stand-in makes it, before a user other than root makes it its own.
    [ -d "$base" ] || { mkdir -p "$base" && chmod 1777 "$base"; } || exit 1
    if unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null; then
        exec unshare --user --map-user=1000 --map-group=1000 -- "$0" "$@"
    fi
    given=$(mktemp -d /tmp/bar-recipe-given.XXXXXX) || exit 1
    trap 'rm -rf "$given"' EXIT
    # The scripts keep their folders' places, as recipe_support.sh finds its own helpers.
    chmod 755 "$given" && install -d -m 755 "$given/recipes" "$given/support" &&
        install -m 755 "$0" "$(dirname "$0")"/*_support.sh "$given/recipes/" &&
        install -m 644 "$(dirname "$0")/../support/check_support.sh" "$given/support/" || exit 1
    local arguments=()
    for ((index = 1; index <= $#; index++)); do
        argument=${!index}
        if [ "$index" -eq "$base_index" ]; then
            arguments+=("$argument")
            continue
        fi
        # The programs stay programs; the documents are only read.
        if [ -x "$argument" ]; then
            install -m 755 "$argument" "$given/" || exit 1
        else
            install -m 644 "$argument" "$given/" || exit 1
        fi
        arguments+=("$given/$(basename "$argument")")
    done
    cd / || exit 1
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$given/recipes/$(basename "$0")" \
        "${arguments[@]}"
    exit
}

# Begin STANDIN TOOL PIPE-BASE README PAGE: sets standin, tool, socket (the stand-in's pipe),
# readme and page, and runs the rest of the test in a scratch folder that is taken away at its
# end: the programs under test live in it alone, in a UTF-8 locale and the POSIX shell (not the
# user's login shell), with the test copy as `nowplaying` on their PATH.
Begin() {
    # Absolute, as the test leaves the folder it was started in.
    standin=$(realpath "$1") tool=$(realpath "$2") socket="$3/os2pipe-$(id -u)/wavo"
    readme=$(realpath "$4") page=$(realpath "$5")
    # Sockets of the programs' servers live in here, so it stays under /tmp whatever TMPDIR
    # says: a Unix socket's path must fit in 108 bytes.
    scratch=$(mktemp -d /tmp/recipe.XXXXXX) || exit 1
    trap Cleanup EXIT
    trap 'exit 1' HUP INT TERM
    mkdir "$scratch/home" "$scratch/bin"
    ln -s "$tool" "$scratch/bin/nowplaying"
    export HOME=$scratch/home LC_ALL=C.UTF-8 SHELL=/bin/sh PATH="$scratch/bin:$PATH"
    # The bars run in an environment of their own, with the system's folders after the test copy.
    # shellcheck disable=SC2034 # the bar tests'
    BarPath="$scratch/bin:/usr/local/bin:/usr/bin:/bin"
    cd "$scratch" || exit 1
}

# Runs a program in the background until Stop or the test's end, reading /dev/null (as a
# background command does); its pid is in $!.
Start() {
    "$@" &
    started+=("$!")
}

# Runs the command in the background in a session and process group of its own, which the test's
# end ends whole; $! is the group's number.
StartGroup() {
    setsid "$@" &
    groups+=("$!")
}

# Ends the process PID that Start ran, and waits for it.
Stop() {
    local index
    for index in "${!started[@]}"; do
        [ "${started[index]}" != "$1" ] || unset 'started[index]'
    done
    started=("${started[@]}")
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# Polls until the command given succeeds, for up to 60 seconds: the programs and their servers
# start slowly on a busy machine, and a bound that is generous costs only a failing run's time.
WaitFor() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Whether both documents give each LINE, word for word; says which one does not.
DocumentsGive() {
    local line
    for line in "$@"; do
        grep -qF -- "$line" "$readme" || Fail "README.md does not give: $line"
        PageGives "$line" || Fail "nowplaying(1) does not give: $line"
    done
}

# Prints README.md's indented block that begins with the line FIRST, without its indentation.
RecipeBlock() {
    awk -v first="    $1" '$0 == first { inside = 1 }
        inside && !/^    / { exit }
        inside { print substr($0, 5) }' "$readme"
}

# Whether nowplaying(1) gives the block of lines word for word (its indentation aside).
PageGives() {
    local text block
    text=$(mandoc -T ascii "$page" | sed 's/.\x08//g; s/^ *//')
    # shellcheck disable=SC2001 # each line's indentation, not only the first's
    block=$(sed 's/^ *//' <<<"$1")
    [[ $text == *"$block"* ]]
}

# Sets recipe to the block from README.md that begins with the line FIRST, which nowplaying(1)
# must give too; ends the test when README.md lacks it, as nothing else can be checked then.
Recipe() {
    recipe=$(RecipeBlock "$1")
    if [ -z "$recipe" ]; then
        Fail "README.md gives no block beginning with: $1"
        Finish ""
    fi
    PageGives "$recipe" || Fail "nowplaying(1) does not give README.md's recipe: $recipe"
}

# StartPlayer ARTIST TITLE LENGTH POSITION: the stand-in serves a paused song, POSITION into its
# LENGTH; sets player to its pid and song_line to the line the tool shows for the song. Returns
# once the tool shows it (and not a socket left over from a run before); ends the test when the
# stand-in does not come to serve it.
StartPlayer() {
    # shellcheck disable=SC2034 # the sourcing script's
    song_line="-[ playing \"$1: $2\" ($4/$3)"
    Start "$standin" --artist "$1" --title "$2" --length "$3" --position "$4" --paused \
        2>"$scratch/player.err"
    player=$!
    if ! WaitFor ServesOrEnded "\"$1: $2\"" || ! kill -0 "$player" 2>/dev/null; then
        Fail "the stand-in did not serve $socket: $(cat "$scratch/player.err")"
        Finish ""
    fi
}

# Whether the tool's line holds TEXT, or the stand-in has ended (and so never will).
ServesOrEnded() {
    ! kill -0 "$player" 2>/dev/null || "$tool" 2>/dev/null | grep -qF -- "$1"
}

StopPlayer() {
    Stop "$player"
}

# Microseconds since the epoch.
Now() {
    echo "${EPOCHREALTIME/./}"
}

# The sanitizers' settings of a sanitizer build's run reach the tool that the bars run, whose
# environment is otherwise the test's own.
carried=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -z "${!name-}" ] || carried+=("$name=${!name}")
done

# StatusJson NUMBER LINE: the i3bar protocol as i3blocks writes it is a header object, then an
# endless array of status arrays, one a line: "[" before the first, "," before each next. Sets
# json to what line NUMBER (from 1) holds without the array's marks; fails, saying so on stderr,
# when that is not valid JSON.
StatusJson() {
    case $1 in
        1) json=$2 ;;
        2) json=${2#[} ;;
        *) json=${2#,} ;;
    esac
    if ! jq -e . >/dev/null 2>&1 <<<"$json"; then
        echo "line $1 is not valid JSON: $(od -c <<<"$2" | head -4)" >&2
        return 1
    fi
}

# Whether the top and the bottom BAR rows of the image FILE, WIDTH by HEIGHT pixels of
# PIXEL-BYTES bytes each, which end the file, are the same and not all of one colour: the bar
# under test (at the top) and the bar that shows the expected text (at the bottom) look alike,
# and show text.
BarsShowTheSame() {
    local file=$1 width=$2 height=$3 pixel_bytes=$4 bar=$5 size row strip top bottom
    row=$((width * pixel_bytes)) strip=$((bar * width * pixel_bytes))
    size=$(stat -c %s "$file") || return 1
    top=$((size - height * row)) bottom=$((size - bar * row))
    [ "$top" -ge 0 ] || return 1
    cmp -s -n "$strip" -i "$top:$bottom" "$file" "$file" || return 1
    [ "$(tail -c +$((top + 1)) "$file" | head -c "$strip" |
        od -An -v -tx1 -w"$pixel_bytes" | sort -u | wc -l)" -gt 1 ]
}

# StartWaybarBeside EXPECTED-COMMAND [EXPECTED-SETTINGS STYLE]: a headless sway of the test's
# own, Width by Height, with waybar showing two bars BarHeight high: the recipe's module (the
# `recipe` that Recipe set, named custom/nowplaying) at the top, and at the bottom a module that
# runs EXPECTED-COMMAND, which shows the expected line, with EXPECTED-SETTINGS (JSON members, each
# ended by a comma) and STYLE (CSS rules) beside the bars' own. Sets session (the environment for
# programs that talk to sway) and display; ends the test when sway does not start.
StartWaybarBeside() {
cat >"$scratch/config.json" <<EOF
[{
    "position": "top", "height": $BarHeight, "modules-left": ["custom/nowplaying"],
$recipe
}, {
    "position": "bottom", "height": $BarHeight, "modules-left": ["custom/expected"],
    "custom/expected": { ${2:-} "exec": "$1" }
}]
EOF
cat >"$scratch/style.css" <<EOF
* { font-family: "DejaVu Sans"; font-size: 13px; border: none; border-radius: 0; min-height: 0; }
window#waybar { background: #222222; color: #eeeeee; }
${3:-}
EOF

# sway writes its display's name once it runs the commands its configuration starts.
runtime=$scratch/runtime
mkdir -m 700 "$runtime"
cat >"$scratch/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 resolution ${Width}x$Height
exec printenv WAYLAND_DISPLAY >$scratch/display.part && mv $scratch/display.part $scratch/display
EOF
# The session's environment, for sway and the programs that talk to it.
session=(env -i HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$runtime" PATH="$BarPath"
    LC_ALL=C.UTF-8 "${carried[@]}")
Start "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway --config "$scratch/sway.conf" >"$scratch/sway.log" 2>&1
if ! WaitFor test -s "$scratch/display"; then
    Fail "sway did not start: $(cat "$scratch/sway.log")"
    Finish ""
fi
display=$(cat "$scratch/display")

# GTK is kept off any accessibility bus and settings store of the machine.
Start "${session[@]}" WAYLAND_DISPLAY="$display" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    waybar --config "$scratch/config.json" --style "$scratch/style.css" --log-level debug \
    >"$scratch/waybar.log" 2>&1
}

# Sets shown to the moment (Now) the screenshot was begun, and succeeds when it shows the same in
# both of StartWaybarBeside's bars.
WaybarsAlike() {
    shown=$(Now)
    "${session[@]}" WAYLAND_DISPLAY="$display" grim -t ppm "$scratch/screen.ppm" 2>/dev/null &&
        BarsShowTheSame "$scratch/screen.ppm" "$Width" "$Height" 3 "$BarHeight"
}

# Fails when waybar logged a warning or an error. Read once the bar shows the song: by then waybar
# has read the recipe and run it.
CheckWaybarLog() {
    if grep -E '\[(warning|error|critical)\]|WARNING|CRITICAL|ERROR' "$scratch/waybar.log"; then
        Fail "waybar logged the above"
    fi
}

# Prints TEXT escaped for Pango, as the expected bar must show it: the recipe's own escaping is
# what the test checks.
PangoEscaped() {
    sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g' <<<"$1"
}

# StartXvfb: an X screen of the test's own, Width by Height, its frame buffer in
# $scratch/Xvfb_screen0; sets display. Ends the test when Xvfb does not start.
StartXvfb() {
    # Xvfb writes its display's number to descriptor 3 once it takes connections.
    Start Xvfb -displayfd 3 -screen 0 "${Width}x${Height}x24" -fbdir "$scratch" -nolisten tcp \
        -nocursor 3>"$scratch/display" 2>"$scratch/xvfb.log"
    if ! WaitFor grep -qx '[0-9][0-9]*' "$scratch/display"; then
        Fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
        Finish ""
    fi
    display=:$(cat "$scratch/display")
}

# StartPolybarsBeside EXPECTED-COMMAND [EXPECTED-SETTING [FONT...]]: an X screen of the test's own
# (StartXvfb), with two polybars BarHeight high, alike but for the text: the recipe's module (the
# `recipe` that Recipe set, module/nowplaying) at the top, and at the bottom a module that runs
# EXPECTED-COMMAND, which shows the expected line, with EXPECTED-SETTING (a line of that module's).
# Both bars draw in DejaVu Sans, then in each FONT for what it lacks.
StartPolybarsBeside() {
    local fonts="" number=1 font
    for font in "${@:3}"; do
        fonts+="font-$number = $font:size=10"$'\n'
        number=$((number + 1))
    done
cat >"$scratch/config.ini" <<EOF
[bar/recipe]
monitor = screen
width = 100%
height = $BarHeight
background = #222222
foreground = #eeeeee
font-0 = DejaVu Sans:size=10
${fonts}modules-left = nowplaying

[bar/expected]
inherit = bar/recipe
bottom = true
modules-left = expected

[module/expected]
type = custom/script
exec = $1
${2:-}

$recipe
EOF
    StartXvfb
    RunPolybar expected
    RunPolybar recipe
}

# Sets shown to the moment (Now) of the look at the screen, and succeeds when it shows the same in
# both of StartPolybarsBeside's bars.
PolybarsAlike() {
    shown=$(Now)
    BarsShowTheSame "$scratch/Xvfb_screen0" "$Width" "$Height" 4 "$BarHeight"
}

# Fails when polybar logged a warning or an error with either bar. Read once the bar shows the
# song: by then polybar has read the recipe and run it.
CheckPolybarLogs() {
    local bar
    for bar in recipe expected; do
        if grep -E '\|(error|warn)' "$scratch/$bar.log"; then
            Fail "polybar logged the above with the $bar bar"
        fi
    done
}

# RunPolybar BAR: polybar showing BAR of $scratch/config.ini on that screen, its log in
# $scratch/BAR.log.
RunPolybar() {
    Start env -i HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
        XDG_CACHE_HOME="$scratch/home/.cache" PATH="$BarPath" LC_ALL=C.UTF-8 DISPLAY="$display" \
        "${carried[@]}" polybar --config="$scratch/config.ini" --log=info "$1" \
        >"$scratch/$1.log" 2>&1
}
