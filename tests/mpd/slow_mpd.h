// A scripted MPD that takes its time: it listens on a Unix socket in a folder of its own and
// answers each command (a command list as one) after a pause, as a loaded MPD does. It speaks
// `idle` and `noidle`, tells news when the test says so, and counts what it was asked. No real
// MPD can be made this slow on demand.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/steady_time.h"

struct SlowMpdState {
    std::string state = "pause"; // "play", "pause" or "stop"
    double elapsed = 12.5;       // while it plays: at `since`, and running on
    std::string title = "Title";
    SteadyTime since{};
};

struct SlowMpd {
    std::string folder;
    std::string socketPath;
    int listener = -1;
    int control = -1; // an eventfd: news to tell, or the end
    std::chrono::milliseconds pause{0};
    std::thread server;
    std::mutex mutex; // for what follows
    SlowMpdState player;
    std::vector<std::string> asked; // each command, a command list as "list: a, b", in order
    int connections = 0;
    int newsToTell = 0;
    bool ending = false;
};

// Starts serving clients one after another, each answer `pause` after its command, playing as
// `player` says; gives false when the socket cannot be made.
bool StartSlowMpd(SlowMpd& mpd, std::chrono::milliseconds pause, const SlowMpdState& player = {});
// Sets what it plays and tells a client that waits in `idle` that the player changed.
void ChangeSlowMpd(SlowMpd& mpd, const SlowMpdState& player);
// What it has been asked so far, and how many connections it took.
std::vector<std::string> AskedOfSlowMpd(SlowMpd& mpd);
int ConnectionsToSlowMpd(SlowMpd& mpd);
// Ends serving, and removes the socket and its folder.
void StopSlowMpd(SlowMpd& mpd);
