// The player's end of the pipe: the listening socket at the pipe's path, and the lock that makes
// it this player's alone.
#pragma once

#include <string>

#include <sys/types.h>

#include "standin/owned_fd.h"

// Removes its socket file when it goes, if the file is still the one it bound; then lets go of
// the lock.
struct PlayerSocket {
    OwnedFd lock;
    OwnedFd listener;
    std::string path;
    dev_t device = 0; // which file is ours, so that only ours is removed
    ino_t inode = 0;

    PlayerSocket() = default;
    PlayerSocket(PlayerSocket&&) = default;
    PlayerSocket& operator=(PlayerSocket&&) = delete;
    ~PlayerSocket();
};

// Takes the pipe's lock, then binds and listens at the socket of `pipeName` (a "/pipe/name"), in
// a folder already checked. Replaces a stale socket, that nobody listens on; throws a
// StandinFailure with ExitCannotServe when another player is live there, something other than a
// socket is in the way, or a call fails.
PlayerSocket ClaimPlayerSocket(const char* pipeName);
