// The built stand-in player with standard handles that are closed or never drain: what it opens
// stays off 0-2, and a message that cannot be written is dropped instead of stopping it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "served_player.h"
#include "support/case_name.h"

namespace {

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

// Standard error that takes nothing more, as each kind comes: its writing end, writes to which
// wait (as a shell or a service manager gives it), and its other end, which nobody reads.
struct FullStderr {
    int writer = -1;
    int reader = -1;
};

struct FullStderrCase {
    const char* name;
    std::function<bool(FullStderr&)> make;
};

void PrintTo(const FullStderrCase& c, std::ostream* out) {
    *out << c.name;
}

// Fills the writing end until it takes no more, then makes its writes wait again.
bool Fill(FullStderr& full) {
    if (fcntl(full.writer, F_SETFL, O_NONBLOCK) != 0)
        return false;
    while (write(full.writer, "x", 1) == 1) {
    }
    return errno == EAGAIN && fcntl(full.writer, F_SETFL, 0) == 0;
}

std::vector<FullStderrCase> FullStderrCases() {
    return {
        {"APipe",
         [](FullStderr& full) {
             int ends[2];
             if (pipe2(ends, O_CLOEXEC) != 0)
                 return false;
             full = {ends[1], ends[0]};
             return Fill(full);
         }},
        // As journald gives it to a service.
        {"AStreamSocket",
         [](FullStderr& full) {
             int ends[2];
             if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                 return false;
             full = {ends[0], ends[1]};
             return Fill(full);
         }},
    };
}

class FullStderrTest : public testing::TestWithParam<FullStderrCase> {};

// The warnings are dropped, the player serves, and a stop signal ends it at once.
TEST_P(FullStderrTest, NeitherStopsServingNorStopping) {
    ClearPlayerPipe();
    FullStderr full;
    ASSERT_TRUE(GetParam().make(full)) << std::strerror(errno);
    const int fullEnd = full.writer;
    Spawned player = Spawn(CutSongPlayer(), [fullEnd] { dup2(fullEnd, 2); });
    close(full.writer);
    const bool serving = WaitForSocket(E2ePipePath(), 3s, &player);
    if (serving) {
        const RunResult tool = RunTool();
        EXPECT_EQ(tool.out, CutSongLine());
    }
    RunResult stopped;
    const double slowdown = OnceAgainstProgramStarts([&] { stopped = Stop(player, SIGTERM, 5s); });
    close(full.reader);
    EXPECT_TRUE(serving) << "the player did not serve";
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_LT(slowdown, AtOnceOnceSlowdown) << "the stop did not end the player at once";
    struct stat status {};
    EXPECT_NE(lstat(E2ePipePath().c_str(), &status), 0) << "the socket is still there";
    ClearPlayerPipe();
}

INSTANTIATE_TEST_SUITE_P(Cases, FullStderrTest, testing::ValuesIn(FullStderrCases()),
                         CaseName<FullStderrCase>);

} // namespace
