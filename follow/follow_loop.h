// The follower's one loop: connected to the player, it shows each record it is sent; with no
// player, it shows the idle line and waits for the pipe to be served again, for ever. It sleeps
// in poll and wakes only for a stop signal, a record or the player's hang-up, the pipe's folder
// changing (while no player serves), room for a line that waits on standard output or that
// output's reader going, the first record's bound, or a retry it chose.
#pragma once

#include "follow/follow_options.h"

// Follows the player until SIGINT, SIGTERM or SIGHUP, and then gives the exit status 0, whatever
// its output is doing; ExitCannotServe (1), said in one line on stderr, when it has no descriptor
// for the signals or the folder's watch, or cannot wait. A failed write to standard output ends
// the process as the tool's does.
int FollowPlayer(const FollowOptions& options);
