// The follower makes no heap allocation per line: under memcheck, fifty lines cost what five do.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "follow_run.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"

namespace {

// The allocations memcheck counted over a follower's whole run that printed `lines` lines, one
// record a line; -1 when it could not tell.
long AllocationsFor(int lines) {
    OwnedFd listener = ListenAsPlayer();
    EXPECT_TRUE(listener);
    Spawned follower =
        Spawn({NOWPLAYING_TEST_VALGRIND, "--tool=memcheck", "--log-fd=2", NOWPLAYING_TEST_FOLLOW});
    OwnedFd connection = AcceptFollower(listener.get());
    EXPECT_TRUE(connection);
    std::string out;
    for (int line = 0; line < lines; ++line) {
        const std::string position = std::to_string(line / 60) + ":" +
                                     std::to_string(line % 60 / 10) + std::to_string(line % 10);
        EXPECT_TRUE(SendMessage(connection.get(),
                                RecordOf({"C:\\a.mp3", "Title", "Artist", "9:59", position})));
    }
    EXPECT_TRUE(AwaitLines(follower, out, lines)) << out;
    const RunResult run = Stop(follower, SIGTERM, 60s);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::smatch found;
    if (!std::regex_search(run.err, found, std::regex("total heap usage: ([0-9,]+) allocs"))) {
        ADD_FAILURE() << run.err;
        return -1;
    }
    std::string digits = found[1];
    std::erase(digits, ',');
    return std::stol(digits);
}

TEST(FollowHeap, NoAllocationPerLine) {
    if (std::string(NOWPLAYING_TEST_VALGRIND).empty())
        GTEST_SKIP() << "valgrind is not installed";
    ClearPlayerPipe();
    const long few = AllocationsFor(5);
    const long many = AllocationsFor(50);
    EXPECT_GE(few, 0);
    EXPECT_EQ(many, few);
    EXPECT_TRUE(TidyPipeFolder());
}

} // namespace
