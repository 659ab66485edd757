# shellcheck shell=bash
# Sourced by the tests that run a status bar's recipe in the real bar: the recipe as README.md
# gives it, the stand-in serving a song, the processes and the scratch folder the test cleans up,
# and the wait for a condition.
#
# The sourcing script sets: standin, tool, socket (the stand-in's pipe), readme, page.
# shellcheck disable=SC2154 # those are the sourcing script's

failures=0
Fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Ends the test: status 0 when every check held, 1 otherwise.
Finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}

# Sockets of the bars' servers live in here, so it stays under /tmp whatever TMPDIR says: a Unix
# socket's path must fit in 108 bytes.
scratch=$(mktemp -d /tmp/bar-recipe.XXXXXX)
mkdir "$scratch/home" "$scratch/bin"
started=()
Cleanup() {
    local index
    for ((index = ${#started[@]} - 1; index >= 0; index--)); do
        kill "${started[index]}" 2>/dev/null
        wait "${started[index]}" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap Cleanup EXIT

# Runs a program in the background for the test's whole length; its pid is in $!.
Start() {
    "$@" &
    started+=("$!")
}

# Polls until the command given succeeds, for up to 60 seconds: bars and their display servers
# start slowly on a busy machine, and a bound that is generous costs only a failing run's time.
WaitFor() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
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

# The sanitizers' settings of a sanitizer build's run reach the tool that the bars run, whose
# environment is otherwise the test's own.
carried=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -z "${!name-}" ] || carried+=("$name=${!name}")
done

# `nowplaying` on the bars' PATH is the test copy.
ln -s "$(realpath "$tool")" "$scratch/bin/nowplaying"
# shellcheck disable=SC2034 # the sourcing script's bars run with it
readonly BarPath="$scratch/bin:/usr/local/bin:/usr/bin:/bin"

# The stand-in serves a paused song of ARTIST and TITLE, 1:02 into its 3:25; returns once the
# tool shows it (and not a socket left over from a run before).
StartPlayer() {
    Start "$standin" --artist "$1" --title "$2" --length 3:25 --position 1:02 --paused \
        2>"$scratch/player.err"
    if ! WaitFor ToolShows "\"$1: $2\""; then
        Fail "the stand-in did not serve $socket: $(cat "$scratch/player.err")"
        Finish ""
    fi
}

# Whether the tool's line holds TEXT.
ToolShows() {
    "$tool" 2>/dev/null | grep -qF -- "$1"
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
