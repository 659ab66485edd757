// When the player's pipe cannot be opened the tool prints the idle line at once: no pipe, a
// socket nobody serves, a full queue, a pipe served by another user.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/status_record.h"
#include "support/tool_run.h"
#include "test_player.h"

namespace {

using std::chrono::milliseconds;

// Far below the 2 s read bound: the tool did not wait for anything.
constexpr milliseconds AtOnce{1000};

void ExpectIdleAtOnce(const RunResult& tool) {
    ExpectPrinted(tool, IdleLine);
    EXPECT_EQ(tool.out.size(), 28u);
    EXPECT_LT(tool.elapsed, AtOnce);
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
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, StaleSocketNobodyListensOn) {
    HeldSockets held;
    ClearPlayerPipe();
    OwnedFd bound = BindSeqpacket(E2ePipePath());
    ASSERT_GE(bound.get(), 0) << "bind: " << std::strerror(errno);
    bound.reset(); // the socket file stays behind
    ASSERT_EQ(access(E2ePipePath().c_str(), F_OK), 0);
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, PlainFileWhereThePipeShouldBe) {
    HeldSockets held;
    ClearPlayerPipe();
    const int file = open(E2ePipePath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    ExpectIdleAtOnce(RunTool());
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
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, PlayerOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to serve the pipe as another user";
    StrangerPlayer stranger(RecordOf({"C:\\strange.mp3", "Title", "Artist", "4:56", "1:23"}));
    const RunResult tool = RunTool();
    const StrangerSeen seen = stranger.Finish();
    ExpectIdleAtOnce(tool);
    EXPECT_TRUE(seen.accepted) << "the tool never reached the stranger's socket";
    EXPECT_EQ(seen.messages, 0) << "the tool sent its request to a stranger";
}

} // namespace
