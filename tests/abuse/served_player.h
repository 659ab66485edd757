// The built stand-in player serving one known song, and what the abuse tests ask of it: its
// record, the tool's line for it, clients of the test's own, and its use of descriptors and
// memory as /proc shows them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/pipe_sockets.h"
#include "support/process_runner.h"

extern const std::string Standin;
extern const std::string Tool;

// The song the player serves, the 666 bytes of its record and the line the tool prints for it.
std::vector<std::string> PlayedSong();
std::string PlayedRecord();
std::string PlayedLine();
std::string IdleLine();

// Makes the pipe folder (mode 0700) when missing and removes the player's socket.
void ClearPlayerPipe();
// Starts the stand-in with the song and waits until it accepts connections.
bool StartServedPlayer(Spawned& player);

// A connection to the player's socket that waits at most `timeout` for room in the player's
// queue (none: a full queue refuses it at once), or -1. Sends wait as long at most.
int ConnectWithin(std::chrono::milliseconds timeout);
// One connection, one request, one answer (nothing when none came within `timeout`).
std::optional<std::string> AskOnce(std::chrono::milliseconds timeout);
// Sends `messages` one by one, then ends the sending side: the player lets the client go once it
// has read them all. Gives every answer that came before the player closed, or nothing when it
// did not close within `timeout`.
std::optional<std::vector<std::string>> AnswersToMessages(const std::vector<std::string>& messages,
                                                          std::chrono::milliseconds timeout);

struct ProcessUsage {
    int descriptors = -1;  // entries of /proc/<pid>/fd
    long residentKiB = -1; // VmRSS
    long virtualKiB = -1;  // VmSize
};

// The player's usage while it serves a probe of ours and nobody else, so that every client
// before has been let go: the probe's request must get the song's record. Nothing when it did
// not.
std::optional<ProcessUsage> UsageWhileServingAProbe(pid_t player);

// The sanitizers' run-time keeps freed memory aside, so resident memory grows there by design.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryIsKeptAside = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MemoryIsKeptAside = true;
#else
constexpr bool MemoryIsKeptAside = false;
#endif
#else
constexpr bool MemoryIsKeptAside = false;
#endif
