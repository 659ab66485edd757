// The built stand-in player with standard handles that are closed or never drain: what it opens
// stays off 0-2, and a message that cannot be written is dropped instead of stopping it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "served_player.h"

namespace {

using Clock = std::chrono::steady_clock;

// The song's title is longer than its field, so that the player has a warning to give.
std::vector<std::string> CutSongPlayer() {
    return {Standin(), "--title", std::string(40, 'T'), "--artist", "A", "--paused"};
}

std::string CutSongLine() {
    return "-[ playing \"A: " + std::string(31, 'T') + "\" (0:00)\r\n";
}

TEST(StandardHandles, ClosedAtStartTheyAreNullAndNothingElse) {
    ClearPlayerPipe();
    Spawned player = Spawn(CutSongPlayer(), [] {
        close(0);
        close(1);
        close(2);
    });
    ASSERT_TRUE(WaitForSocket(E2ePipePath(), 5s, &player));
    for (int handle = 0; handle <= 2; ++handle) {
        std::error_code failed;
        const std::filesystem::path target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(player.pid) + "/fd/" + std::to_string(handle), failed);
        EXPECT_FALSE(failed) << "handle " << handle << " is closed";
        EXPECT_EQ(target, "/dev/null") << "handle " << handle;
    }
    const RunResult tool = RunTool();
    EXPECT_EQ(tool.out, CutSongLine());
    EXPECT_EQ(Stop(player, SIGTERM, 5s).exitStatus, 0);
    ClearPlayerPipe();
}

// Standard error is a pipe already full, that nobody reads: the warnings are dropped, the player
// serves, and a stop signal ends it at once.
TEST(StandardHandles, AStderrThatNeverDrainsNeitherStopsServingNorStopping) {
    ClearPlayerPipe();
    int full[2];
    ASSERT_EQ(pipe2(full, O_CLOEXEC | O_NONBLOCK), 0);
    while (write(full[1], "x", 1) == 1) {
    }
    // The player gets the pipe as a shell would give it: writes to it wait.
    ASSERT_EQ(fcntl(full[1], F_SETFL, 0), 0);
    const int fullEnd = full[1];
    Spawned player = Spawn(CutSongPlayer(), [fullEnd] { dup2(fullEnd, 2); });
    close(full[1]);
    const bool serving = WaitForSocket(E2ePipePath(), 3s, &player);
    if (serving) {
        const RunResult tool = RunTool();
        EXPECT_EQ(tool.out, CutSongLine());
    }
    const Clock::time_point stopping = Clock::now();
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    const Clock::duration took = Clock::now() - stopping;
    close(full[0]);
    EXPECT_TRUE(serving) << "the player did not serve";
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_LT(took, 1s);
    struct stat status {};
    EXPECT_NE(lstat(E2ePipePath().c_str(), &status), 0) << "the socket is still there";
    ClearPlayerPipe();
}

} // namespace
