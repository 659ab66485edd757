// One player per pipe: a lock beside the socket, held for the player's life. Whoever holds it may
// replace a stale socket and bind; between a player's bind and its listen, its socket refuses
// connections as a stale one does, so the socket alone cannot decide.
#pragma once

#include <optional>
#include <string>

#include "base/owned_fd.h"

// The held lock of a pipe, "<socket path>.lock". When it goes it removes its file, while the file
// at its path is still the one it holds (so that nobody holds a lock on a file gone from its
// name), and lets go of the lock.
struct PipeLock {
    OwnedFd descriptor;
    std::string path;

    PipeLock() = default;
    PipeLock(PipeLock&&) = default;
    PipeLock& operator=(PipeLock&& other) noexcept;
    ~PipeLock();

    // True while the file at its path is the one it holds (not removed or replaced).
    bool StillNamed() const;
};

// Locks "<socket path>.lock" (made when missing, in the folder already checked) and writes our
// pid into it. Throws a StandinFailure with ExitCannotServe when another player holds it, naming
// that player's pid, or when the lock cannot be made (a thing other than a regular file in its
// way, a failed call).
PipeLock TakePipeLock(const std::string& socketPath);
// The same in place of `held`, whose file is gone from its path: gives what stands in the way of
// the new one, `held` kept meanwhile, or nothing once it is taken. Throws as TakePipeLock does
// when another player holds it.
std::optional<std::string> TakePipeLockAgain(PipeLock& held, const std::string& socketPath);
