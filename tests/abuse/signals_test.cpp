// Signals: Ctrl-C ends the built tool at once while it waits for the player, the default way and
// with nothing printed; SIGTERM ends the built stand-in player at once even while it serves
// clients, removing its socket.
#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "served_player.h"

namespace {

// A shell starts background jobs with SIGINT ignored, and that passes through exec: give the
// tool the default, as a terminal would.
void DefaultInterrupt() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGINT, &standard, nullptr);
}

OwnedFd AcceptWithin(const OwnedFd& listener, std::chrono::milliseconds timeout) {
    pollfd waited{listener.get(), POLLIN, 0};
    if (poll(&waited, 1, static_cast<int>(timeout.count())) != 1)
        return OwnedFd();
    return OwnedFd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

TEST(Signals, InterruptWhileTheToolWaitsForTheAnswerEndsItAtOnceSilently) {
    ClearPlayerPipe();
    // A player that takes the request and never answers.
    const OwnedFd listener = ListenSeqpacket(E2ePipePath());
    ASSERT_GE(listener.get(), 0);
    Spawned tool = Spawn({Tool()}, DefaultInterrupt);
    const OwnedFd accepted = AcceptWithin(listener, 5000ms);
    ASSERT_GE(accepted.get(), 0);
    EXPECT_EQ(ReceiveMessage(accepted.get(), 5s), RequestBytes());
    ASSERT_FALSE(HasEnded(tool)) << "the tool did not wait for the answer";

    // Against a program's start, where waiting for the read bound (2 s) would take hundreds of
    // times as long.
    RunResult result;
    const double slowdown = OnceAgainstProgramStarts([&] { result = Stop(tool, SIGINT, 5s); });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.termSignal, SIGINT);
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_LT(slowdown, AtOnceOnceSlowdown) << "the interrupt did not end the tool at once";
    ClearPlayerPipe();
}

// The player holds a client it has served, with more clients queued.
TEST(Signals, TerminateWhileThePlayerServesEndsItAtOnceAndRemovesItsSocket) {
    Spawned player;
    ASSERT_TRUE(StartServedPlayer(player));
    const OwnedFd served = ConnectWithin(5s);
    ASSERT_GE(served.get(), 0);
    ASSERT_TRUE(SendMessage(served.get(), RequestBytes()));
    ASSERT_EQ(ReceiveMessage(served.get(), 5s), PlayedRecord()) << "the client is not being served";
    std::vector<OwnedFd> queued;
    for (int i = 0; i < 10; ++i)
        queued.push_back(ConnectWithin(0ms));

    // Against a program's start, where waiting for the clients' silence bound (1 s) would take
    // hundreds of times as long.
    RunResult stopped;
    const double slowdown = OnceAgainstProgramStarts([&] { stopped = Stop(player, SIGTERM, 5s); });
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "");
    EXPECT_LT(slowdown, AtOnceOnceSlowdown) << "the stop did not end the player at once";
    struct stat status {};
    EXPECT_NE(lstat(E2ePipePath().c_str(), &status), 0) << "the socket is still there";
    // The served client and the queued ones see the end instead of waiting.
    EXPECT_EQ(ReceiveMessage(served.get(), 1s), std::nullopt);
    const RunResult tool = RunTool();
    EXPECT_EQ(tool.out, IdleLine);
    ClearPlayerPipe();
}

} // namespace
