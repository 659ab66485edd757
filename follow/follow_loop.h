// The follower's one loop: connected to the player, it shows each record it is sent; with no
// player, it shows the idle line and waits for the pipe to be served again, for ever. It sleeps
// in poll and wakes only for a record, the pipe's folder changing, a retry it chose, or a signal.
#pragma once

#include "follow/follow_options.h"

// Follows the player until SIGINT, SIGTERM or SIGHUP; gives the exit status (0). A failed
// write to standard output ends the process as the tool's does.
int FollowPlayer(const FollowOptions& options);
