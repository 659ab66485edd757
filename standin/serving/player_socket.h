// The player's end of the pipe: the listening socket at the pipe's path, and the lock that makes
// it this player's alone.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

#include "base/owned_fd.h"
#include "standin/serving/pipe_lock.h"

// Removes its socket file when it goes, if the file is still the one it bound; then its lock goes
// (declared first, so it goes last).
struct PlayerSocket {
    PipeLock lock;
    OwnedFd listener;
    std::string path;
    dev_t device = 0; // which file is ours, so that only ours is removed
    ino_t inode = 0;

    PlayerSocket() = default;
    PlayerSocket(PlayerSocket&&) = default;
    PlayerSocket& operator=(PlayerSocket&&) = delete;
    ~PlayerSocket();
};

// Takes the lock of the pipe `pipeName` (a "/pipe/name"), in a folder already checked, and binds
// nothing yet. Throws a StandinFailure with ExitCannotServe when another player holds it.
PlayerSocket LockPlayerPipe(const char* pipeName);
// Then binds and listens at the pipe's socket. Replaces a stale socket, that nobody listens on;
// throws a StandinFailure with ExitCannotServe when another player is live there, something other
// than a socket is in the way, or a call fails.
void ListenOnPlayerPipe(PlayerSocket& locked);
// True while both the socket and the lock at their paths are the ones the player holds.
bool PipeIsStillOurs(const PlayerSocket& socket);
// Stops serving: removes the socket while it is the one bound, and closes the listener. The lock
// is kept, and the clients held.
void WithdrawPlayerPipe(PlayerSocket& socket);
// Claims the pipe again, in its folder already checked, where its socket or lock is no longer the
// player's: takes the lock anew when its file has gone or been replaced (throwing as
// LockPlayerPipe does when another player holds it now), then binds a fresh socket as at start.
// Gives what stands in the way (a live socket, a thing other than a socket or a regular file, a
// failed call), or nothing once the pipe is served. What the player held is kept until the new
// one is taken, save the socket while the lock cannot be: that is withdrawn.
std::optional<std::string> ClaimPipeAgain(PlayerSocket& socket);
