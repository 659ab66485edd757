// A scripted MPD that takes its time: it listens on a Unix socket in a folder of its own and
// answers each command of one client after a pause, as a loaded MPD does. No real MPD can be
// made this slow on demand.
#pragma once

#include <chrono>
#include <string>
#include <thread>

struct SlowMpd {
    std::string folder;
    std::string socketPath;
    int listener = -1;
    std::thread server;
};

// Starts serving one client, each answer `pause` after its command; gives false when the socket
// cannot be made.
bool StartSlowMpd(SlowMpd& mpd, std::chrono::milliseconds pause);
// Waits for the client to hang up (bounded) and removes the socket and its folder.
void StopSlowMpd(SlowMpd& mpd);
