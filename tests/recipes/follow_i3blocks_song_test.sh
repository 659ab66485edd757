#!/usr/bin/env bash
# README.md's i3blocks recipe for the song's own line of nowplaying-follow (a template with the
# state's icon, a width), run as follow_i3blocks_test.sh runs the tool's line's.
#
# Usage: follow_i3blocks_song_test.sh FOLLOWER STANDIN TOOL PIPE-BASE README PAGE (as
# follow_i3blocks_test.sh)
BLOCK=song exec bash "$(dirname "$0")/follow_i3blocks_test.sh" "$@"
