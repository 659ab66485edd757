// The player's side of the control pipe, played by the test: a SOCK_SEQPACKET socket bound where
// the test copy of the tool looks for the player, serving one client in a thread of its own. It
// records every message it receives and answers as the test says.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "base/owned_fd.h"

enum class PlayerAnswer {
    Reply,              // takes the request, sends `reply` as one message (empty: a 0-byte one)
    Silence,            // takes the request and never answers
    HangUpAtOnce,       // accepts and closes before reading anything
    HangUpAfterRequest, // takes the request and closes without answering
};

struct PlayerScript {
    PlayerAnswer answer = PlayerAnswer::Reply;
    std::string reply;
};

struct PlayerLog {
    bool accepted = false;
    std::vector<std::string> messages; // every message received, in order, until the client left
};

struct TestPlayer {
    explicit TestPlayer(PlayerScript script);
    ~TestPlayer();
    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    // Stops serving once nothing is pending any more and gives what was received.
    PlayerLog Finish();

    OwnedFd listener;
    int stopRead = -1;
    int stopWrite = -1;
    PlayerScript script;
    PlayerLog log;
    std::thread server;
};

struct StrangerSeen {
    bool accepted = false; // the tool's connection reached the stranger
    int messages = 0;      // messages the stranger received from it
};

// A listening socket at the player's path that a child process holds after giving up root for
// the user nobody: connections to it come from a stranger's pipe. It serves `reply` to a request.
struct StrangerPlayer {
    explicit StrangerPlayer(const std::string& reply);
    ~StrangerPlayer();
    StrangerPlayer(const StrangerPlayer&) = delete;
    StrangerPlayer& operator=(const StrangerPlayer&) = delete;

    // Waits for the child (bounded) and gives what it saw.
    StrangerSeen Finish();

    int child = -1;
    int reportRead = -1;
    StrangerSeen seen;
};

constexpr unsigned NobodyId = 65534;
