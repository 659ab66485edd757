// Running the follower's test copy as a child and reading its lines as they come.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/owned_fd.h"
#include "player_wire.h"
#include "support/process_runner.h"

// What the follower's standard output is.
enum class FollowOutput {
    Captured,   // a pipe the test reads
    DevFull,    // /dev/full: every write fails with ENOSPC
    Closed,     // no handle 1 at all
    ReaderGone, // a pipe whose reading end is already closed
};

// Long enough for a line to come on a busy machine; reached only when one does not.
inline constexpr std::chrono::seconds LineBound{10};

// Starts the follower with `arguments`, every signal in its default state.
Spawned StartFollow(const std::vector<std::string>& arguments = {},
                    FollowOutput output = FollowOutput::Captured);

// Expects of a finished follower what a refused command line gives: status 2, nothing on
// standard output, one line on stderr in the follower's name.
void ExpectUsageRefused(const RunResult& run);

// Reads the follower's standard output into `out` until it holds `lines` lines (LF each); false
// when they did not come within LineBound.
bool AwaitLines(Spawned& follower, std::string& out, int lines);

// The follower's form of a line the tool printed: its CR LF as LF alone.
std::string FollowLine(const std::string& toolLine);
// The line a follower prints for the idle line: the tool's own, less its CR.
std::string FollowIdleLine();

// A player the test scripts: listens at the player's path, where nothing was before.
OwnedFd ListenAsPlayer();
// The follower's next connection on `listener`, once it has sent the follow request (or the
// `expected` one); none when it did not come within LineBound.
OwnedFd AcceptFollower(int listener, const std::string& expected = std::string(FollowRequestBytes,
                                                                               FollowRequestSize));

// Whether the process sleeps in poll(2) with no time-out: what it waits for is an event alone, so
// that no timer of its own wakes it.
bool WaitsWithoutATimeout(pid_t pid);
// The times the process slept and was woken (its voluntary context switches); -1 when unread.
long VoluntarySwitches(pid_t pid);
