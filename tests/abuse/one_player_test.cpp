// One built stand-in player per pipe: a second one, started while the first lives, refuses and
// names the first, even when the first's socket is gone or not listening yet.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "served_player.h"

namespace {

TEST(OnePlayer, ASecondOneRefusesEvenWhenTheFirstsSocketIsGone) {
    Spawned first;
    ASSERT_TRUE(StartServedPlayer(first));
    ASSERT_EQ(unlink(E2ePipePath().c_str()), 0);
    const RunResult second = RunProgram(OtherSong(), 3s);
    ExpectRefusedNaming(second, first.pid);
    EXPECT_FALSE(HasEnded(first));
    EXPECT_EQ(Stop(first, SIGTERM, 5s).exitStatus, 0);
    ClearPlayerPipe();
}

bool TracingWorks() {
    return RunProgram({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}, 5s).exitStatus == 0;
}

// The first player is held between binding its socket and listening on it; the second finds a
// socket that refuses connections, as a stale one does.
TEST(OnePlayer, ASecondOneRefusesWhileTheFirstIsBetweenBindAndListen) {
    if (MemoryIsKeptAside)
        GTEST_SKIP() << "the sanitizers' leak check does not work under ptrace";
    if (!TracingWorks())
        GTEST_SKIP() << "strace cannot trace here (install strace; ptrace must be allowed)";
    ClearPlayerPipe();
    std::vector<std::string> traced{"/usr/bin/strace", "-o", "/dev/null", "-e",
                                    "inject=listen:delay_enter=1500000"};
    for (const std::string& argument : std::vector<std::string>{Standin(), "--paused"})
        traced.push_back(argument);
    Spawned tracer = Spawn(traced);
    std::this_thread::sleep_for(700ms);
    const RunResult second = RunProgram(OtherSong(), 3s);
    // The first player is strace's child; the refusal names it.
    const std::size_t named = second.err.find("pid ");
    const pid_t first = named == std::string::npos
                            ? -1
                            : static_cast<pid_t>(std::atoi(second.err.c_str() + named + 4));
    ExpectRefusedNaming(second, first);
    EXPECT_TRUE(WaitForSocket(E2ePipePath(), 5s, &tracer));
    const RunResult tool = RunTool();
    EXPECT_EQ(tool.out, IdleLine); // the first one's, with no song
    if (first > 0)
        kill(first, SIGTERM);
    const RunResult ended = Finish(tracer, 5s);
    EXPECT_EQ(ended.exitStatus, 0);
    ClearPlayerPipe();
}

} // namespace
