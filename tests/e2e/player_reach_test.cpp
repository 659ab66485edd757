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

#include "served_run.h"
#include "status_record.h"
#include "support/pipe_sockets.h"

namespace {

using std::chrono::milliseconds;

// Far below the 2 s read bound: the tool did not wait for anything.
constexpr milliseconds AtOnce{1000};

void ExpectIdleAtOnce(const ToolRun& tool) {
    EXPECT_EQ(tool.out, IdleLine);
    EXPECT_EQ(tool.out.size(), 28u);
    EXPECT_EQ(tool.err, "");
    EXPECT_TRUE(tool.exited);
    EXPECT_EQ(tool.status, 0);
    EXPECT_LT(tool.elapsed, AtOnce);
}

// Closes the descriptors it holds when the test ends, and the socket file with them.
struct HeldSockets {
    std::vector<int> descriptors;
    ~HeldSockets() {
        for (int descriptor : descriptors)
            close(descriptor);
        RemovePlayerSocket();
    }
};

TEST(PlayerReachTest, NoPipe) {
    RemovePlayerSocket();
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, StaleSocketNobodyListensOn) {
    HeldSockets held;
    RemovePlayerSocket();
    const int bound = BindSeqpacket(PlayerSocketPath());
    ASSERT_GE(bound, 0) << "bind: " << std::strerror(errno);
    close(bound); // the socket file stays behind
    ASSERT_EQ(access(PlayerSocketPath().c_str(), F_OK), 0);
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, PlainFileWhereThePipeShouldBe) {
    HeldSockets held;
    RemovePlayerSocket();
    const int file = open(PlayerSocketPath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    ExpectIdleAtOnce(RunTool());
}

TEST(PlayerReachTest, BusyPipeWithItsQueueFull) {
    HeldSockets held;
    RemovePlayerSocket();
    const int listener = ListenSeqpacket(PlayerSocketPath(), 0);
    ASSERT_GE(listener, 0) << "listen: " << std::strerror(errno);
    held.descriptors.push_back(listener);
    // Queue connections that are never accepted until the queue takes no more.
    bool full = false;
    for (int tries = 0; tries < 16 && !full; ++tries) {
        const int client = ConnectSeqpacketNoWait(PlayerSocketPath());
        if (client >= 0) {
            held.descriptors.push_back(client);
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
    StrangerPlayer stranger(StatusRecord({"C:\\strange.mp3", "Title", "Artist", "4:56", "1:23"}));
    const ToolRun tool = RunTool();
    const StrangerSeen seen = stranger.Finish();
    ExpectIdleAtOnce(tool);
    EXPECT_TRUE(seen.accepted) << "the tool never reached the stranger's socket";
    EXPECT_EQ(seen.messages, 0) << "the tool sent its request to a stranger";
}

} // namespace
