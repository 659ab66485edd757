// Many runs of the built tool started together against one built stand-in player. The player
// serves its clients together, and its listener queues as many as it holds at once: no run finds
// the queue full (which a run takes for a busy pipe, printing the idle line while a song plays).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "served_player.h"

namespace {

constexpr int Runs = 200;
// The tool's read bound (2 s) and a margin for starting 200 processes at once.
constexpr auto RunBound = 4s;
// Well inside the tool's read bound.
constexpr auto HeldStill = 500ms;

struct ToolRun {
    Spawned process;
    SteadyTime started;
    SteadyClock::duration took{};
    RunResult result;
};

TEST(ManyTools, TwoHundredRunsAtOnceEachPrintTheSongAndEndInTime) {
    Spawned player;
    ASSERT_TRUE(StartServedPlayer(player));

    // Each child waits at a gate before it becomes the tool; closing the gate's last writing end
    // lets all of them go at once.
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    const auto waitAtGate = [&gate] {
        close(gate[1]);
        char never;
        [[maybe_unused]] const ssize_t ended = read(gate[0], &never, 1);
    };
    std::vector<ToolRun> runs(Runs);
    for (ToolRun& run : runs)
        run.process = Spawn({Tool()}, waitAtGate);
    // The player is held still while the runs connect, so that every one of them is in its queue
    // at once, as when a busy machine gives the player no turn during a burst.
    ASSERT_EQ(kill(player.pid, SIGSTOP), 0);
    close(gate[0]);
    close(gate[1]);
    for (ToolRun& run : runs)
        run.started = SteadyClock::now();
    std::this_thread::sleep_for(HeldStill);
    ASSERT_EQ(kill(player.pid, SIGCONT), 0);
    // Notes when each run ends, then collects them all; a run still there at the deadline is
    // killed by Finish.
    const SteadyTime deadline = SteadyClock::now() + RunBound + 5s;
    for (int left = Runs; left > 0 && SteadyClock::now() < deadline;) {
        left = 0;
        for (ToolRun& run : runs) {
            if (run.took != SteadyClock::duration{})
                continue;
            if (HasEnded(run.process))
                run.took = SteadyClock::now() - run.started;
            else
                ++left;
        }
        std::this_thread::sleep_for(2ms);
    }
    int statusLines = 0;
    SteadyClock::duration longest{};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ToolRun& run = runs[i];
        run.result = Finish(run.process, 1s);
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_FALSE(run.result.timedOut);
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.out, PlayedLine());
        EXPECT_NE(run.took, SteadyClock::duration{}) << "still running at the deadline";
        EXPECT_LT(run.took, RunBound) << std::chrono::duration<double>(run.took).count() << " s";
        statusLines += run.result.out == PlayedLine();
        longest = std::max(longest, run.took);
    }
    std::printf("%d of %d runs got the status line; the longest took %.3f s\n", statusLines, Runs,
                std::chrono::duration<double>(longest).count());
    EXPECT_EQ(statusLines, Runs);

    EXPECT_EQ(AskOnce(5s), PlayedRecord());
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "");
}

} // namespace
