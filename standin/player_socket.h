// The player's end of the pipe: the listening socket at the pipe's path.
#pragma once

#include <string>

#include <sys/types.h>

struct PlayerSocket {
    int listener = -1;
    std::string path;
    dev_t device = 0; // which file is ours, so that only ours is removed
    ino_t inode = 0;
};

constexpr int PlayerSocketBacklog = 64;

// Binds and listens at the socket of `pipeName` (a "/pipe/name"), in a folder already checked.
// Replaces a stale socket, that nobody listens on; throws a Refusal with ExitCannotServe when
// another player is live there, something other than a socket is in the way, or a call fails.
PlayerSocket ClaimPlayerSocket(const char* pipeName);
// Closes the socket and removes its file, if the file is still the one it bound.
void ReleasePlayerSocket(PlayerSocket& socket);
