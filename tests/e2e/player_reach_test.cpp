// When the player's pipe cannot be opened the tool prints the idle line at once: no pipe, a
// socket nobody serves, a full queue, a pipe served by another user.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"
#include "support/tool_run.h"
#include "test_player.h"

namespace {

// The tool's `runs` runs print the idle line, about as quick as a program's start: one that waited
// for the 2 s read bound would take hundreds of times as long.
void ExpectIdleAtOnce(
    const std::function<RunResult()>& run = [] { return RunTool(); }, int runs = 3) {
    std::vector<RunResult> tools;
    const double slowdown = SlowdownAgainstAProgramStart(runs, [&] { tools.push_back(run()); });
    for (const RunResult& tool : tools) {
        ExpectPrinted(tool, IdleLine);
        EXPECT_EQ(tool.out.size(), 28u);
    }
    EXPECT_LT(slowdown, AtOnceSlowdown) << "the tool waited";
}

// Closes the descriptors it holds when the test ends, and the socket file with them.
struct HeldSockets {
    std::vector<OwnedFd> descriptors;
    ~HeldSockets() {
        descriptors.clear();
        ClearPlayerPipe();
    }
};

TEST(PlayerReachTest, NoPipe) {
    ClearPlayerPipe();
    ExpectIdleAtOnce();
}

TEST(PlayerReachTest, StaleSocketNobodyListensOn) {
    HeldSockets held;
    ClearPlayerPipe();
    OwnedFd bound = BindSeqpacket(E2ePipePath());
    ASSERT_GE(bound.get(), 0) << "bind: " << std::strerror(errno);
    bound.reset(); // the socket file stays behind
    ASSERT_EQ(access(E2ePipePath().c_str(), F_OK), 0);
    ExpectIdleAtOnce();
}

TEST(PlayerReachTest, PlainFileWhereThePipeShouldBe) {
    HeldSockets held;
    ClearPlayerPipe();
    const int file = open(E2ePipePath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    ExpectIdleAtOnce();
}

TEST(PlayerReachTest, BusyPipeWithItsQueueFull) {
    HeldSockets held;
    ClearPlayerPipe();
    OwnedFd listener = ListenSeqpacket(E2ePipePath(), 0);
    ASSERT_GE(listener.get(), 0) << "listen: " << std::strerror(errno);
    held.descriptors.push_back(std::move(listener));
    // Queue connections that are never accepted until the queue takes no more.
    bool full = false;
    for (int tries = 0; tries < 16 && !full; ++tries) {
        OwnedFd client = ConnectSeqpacketNoWait(E2ePipePath());
        if (client) {
            held.descriptors.push_back(std::move(client));
        } else {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            full = true;
        }
    }
    ASSERT_TRUE(full) << "the queue never filled up";
    ExpectIdleAtOnce();
}

TEST(PlayerReachTest, PlayerOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to serve the pipe as another user";
    StrangerPlayer stranger(RecordOf({"C:\\strange.mp3", "Title", "Artist", "4:56", "1:23"}));
    // One run: the stranger takes one connection.
    ExpectIdleAtOnce([] { return RunTool(); }, 1);
    const StrangerSeen seen = stranger.Finish();
    EXPECT_TRUE(seen.accepted) << "the tool never reached the stranger's socket";
    EXPECT_EQ(seen.messages, 0) << "the tool sent its request to a stranger";
}

} // namespace
