// One player per pipe: a lock beside the socket, held for the player's life. Whoever holds it may
// replace a stale socket and bind; between a player's bind and its listen, its socket refuses
// connections as a stale one does, so the socket alone cannot decide.
#pragma once

#include <string>

#include "standin/base/owned_fd.h"

// Locks "<socket path>.lock" (made when missing, in the folder already checked) and writes our
// pid into it. Throws a StandinFailure with ExitCannotServe when another player holds it, naming
// that player's pid, or when the lock cannot be made; `heldByAnother`, when given, tells which.
OwnedFd TakePipeLock(const std::string& socketPath, bool* heldByAnother = nullptr);
// True while the lock file at its path is the one `lock` holds (not removed or replaced).
bool LockStillNamed(int lock, const std::string& socketPath);
// Where the lock of the socket at `socketPath` is; its holder removes it when it goes.
std::string LockPathOf(const std::string& socketPath);
