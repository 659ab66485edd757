// The built stand-in with --mpd, against MPDs that answer late or not at all, asked by the built
// tool: the tool always gets an answer well inside its 2 s wait, and nothing the bridge says on
// stderr ever reaches a client.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

#include "player_wire.h"
#include "slow_mpd.h"
#include "support/pipe_folder.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each of the two commands a request takes is answered a hair under a second: each within a
// per-call timeout, both together past the request's bound.
constexpr auto NearlyASecond = 990ms;

// The bridge serving the pipe from a scripted MPD of the test's own.
class SlowMpdE2e : public testing::Test {
  protected:
    void SetUp() override { ClearPlayerPipe(); }
    void TearDown() override {
        if (bridge.pid > 0)
            Stop(bridge, SIGTERM, 5s);
        StopSlowMpd(mpd);
        ClearPlayerPipe();
    }

    // Starts the scripted MPD, each answer `pause` after its command, and the bridge to it, and
    // waits until the bridge serves the pipe.
    bool ServeSlowMpd(std::chrono::milliseconds pause) {
        return StartSlowMpd(mpd, pause) && StartStandin(bridge, {"--mpd=" + mpd.socketPath});
    }

    SlowMpd mpd;
    Spawned bridge;
};

TEST_F(SlowMpdE2e, AnMpdSlowerThanTheRequestsBoundGivesTheIdleLineAtTheBound) {
    ASSERT_TRUE(ServeSlowMpd(NearlyASecond));
    const Clock::time_point asked = Clock::now();
    const RunResult tool = RunTool();
    const Clock::duration took = Clock::now() - asked;
    EXPECT_EQ(tool.out, IdleLine);
    EXPECT_EQ(tool.exitStatus, 0);
    // The bound is 1 s from the request; the tool waits 2 s.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1400ms) << std::chrono::duration<double>(took).count() << " s";
    const RunResult stopped = Stop(bridge, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
}

// The song's record, as the scripted MPD tells it, and not the idle one.
bool IsTheSlowSong(const std::optional<std::string>& reply) {
    return reply && reply->size() == PlayerRecordSize &&
           reply->compare(FirstTagAt, 6, std::string("Title\0", 6)) == 0;
}

// Requests that come while MPD is asked share its answer: each is answered when that one answer
// comes, not after its turn in a queue of them.
TEST_F(SlowMpdE2e, ClientsAskingTogetherShareOneAnswer) {
    constexpr int Clients = 10;
    ASSERT_TRUE(ServeSlowMpd(250ms)); // 0.5 s for a request's two commands
    std::vector<int> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(ConnectSeqpacket(E2ePipePath()));
        ASSERT_GE(clients.back(), 0);
        ASSERT_TRUE(SendMessage(clients.back(), RequestBytes()));
    }
    const Clock::time_point asked = Clock::now();
    for (const int client : clients) {
        EXPECT_TRUE(IsTheSlowSong(ReceiveMessage(client, 3s)));
        close(client);
    }
    EXPECT_LT(Clock::now() - asked, 900ms);
    EXPECT_EQ(Stop(bridge, SIGTERM, 5s).exitStatus, 0);
}

// MPD answers after the first request's bound: that request got the idle record, and the answer,
// when it comes, serves the next request at once.
TEST_F(SlowMpdE2e, AnAnswerPastTheBoundServesTheNextRequest) {
    ASSERT_TRUE(ServeSlowMpd(700ms)); // the song comes 1.4 s after the first request
    const int first = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(SendMessage(first, RequestBytes()));
    EXPECT_EQ(ReceiveMessage(first, 3s), std::string(PlayerRecordSize, '\0'));
    const int next = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(next, 0);
    ASSERT_TRUE(SendMessage(next, RequestBytes()));
    const Clock::time_point asked = Clock::now();
    EXPECT_TRUE(IsTheSlowSong(ReceiveMessage(next, 3s)));
    EXPECT_LT(Clock::now() - asked, 800ms);
    close(first);
    close(next);
    EXPECT_EQ(Stop(bridge, SIGTERM, 5s).exitStatus, 0);
}

// The bridge is still waiting for MPD when the stop comes: the player ends at once all the same.
TEST_F(SlowMpdE2e, AStopWhileTheSourceWaitsForMpdEndsThePlayerAtOnce) {
    ASSERT_TRUE(ServeSlowMpd(2s));
    const int client = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendMessage(client, RequestBytes()));
    // Past the connection, into the status that MPD answers in 2 s (or the 1 s timeout).
    std::this_thread::sleep_for(300ms);
    const Clock::time_point stopping = Clock::now();
    const RunResult stopped = Stop(bridge, SIGTERM, 5s);
    const Clock::duration took = Clock::now() - stopping;
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_LT(took, 400ms) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_NE(access(E2ePipePath().c_str(), F_OK), 0) << "the socket is still there";
    close(client);
}

// With its standard handles closed, the bridge's descriptors would take their places, and its
// warning that MPD is unreachable would go to whatever got fd 2: a client.
TEST_F(SlowMpdE2e, WithStandardHandlesClosedAWarningNeverReachesAClient) {
    bridge = Spawn({Standin(), "--mpd=127.0.0.1:1"}, [] {
        close(0);
        close(1);
        close(2);
    });
    ASSERT_TRUE(WaitForSocket(E2ePipePath(), 5s, &bridge));
    for (int run = 0; run < 3; ++run) {
        const RunResult tool = RunTool();
        EXPECT_EQ(tool.out, IdleLine);
        EXPECT_EQ(tool.exitStatus, 0);
    }
    EXPECT_EQ(Stop(bridge, SIGTERM, 5s).exitStatus, 0);
}

} // namespace
