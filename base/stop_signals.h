// The signals that stop a program (SIGINT, SIGTERM, SIGHUP), taken as a descriptor that its loop
// polls, so that a stop is always a clean one, whatever the loop is doing.
#pragma once

#include "base/owned_fd.h"

// Blocks SIGINT, SIGTERM and SIGHUP and gives a descriptor, above the standard handles, that
// becomes readable when one comes; none (errno set) when either cannot be done.
OwnedFd TakeStopSignals();
