// The signals that stop the player (SIGINT, SIGTERM, SIGHUP), taken as a descriptor that the
// serving loop polls, so that a stop is always a clean one.
#pragma once

#include "base/owned_fd.h"

// Blocks SIGINT, SIGTERM and SIGHUP and gives a descriptor that becomes readable when one comes.
// Taken before the source starts, so that a stop during the start is a clean one too.
OwnedFd TakeStopSignals();
