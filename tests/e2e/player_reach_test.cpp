// When the player's pipe cannot be opened the tool prints the idle line at once: no pipe, a
// socket nobody serves, a full queue, a pipe served by another user.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "served_run.h"
#include "status_record.h"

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

sockaddr_un PlayerAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PlayerSocketPath();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

int SeqpacketSocket(int flags = 0) {
    const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0);
    if (descriptor < 0)
        ADD_FAILURE() << "socket: " << std::strerror(errno);
    return descriptor;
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
    const int bound = SeqpacketSocket();
    const sockaddr_un address = PlayerAddress();
    ASSERT_EQ(bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(bound); // the socket file stays behind
    ASSERT_EQ(access(address.sun_path, F_OK), 0);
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
    const int listener = SeqpacketSocket();
    held.descriptors.push_back(listener);
    const sockaddr_un address = PlayerAddress();
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Queue connections that are never accepted until the queue takes no more.
    bool full = false;
    for (int tries = 0; tries < 16 && !full; ++tries) {
        const int client = SeqpacketSocket(SOCK_NONBLOCK);
        held.descriptors.push_back(client);
        if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
