// The follower's standard output failing, at its first line or once the bar has gone: the tool's
// diagnostic on stderr and the tool's error number as status. Its output full, as a frozen bar
// leaves it: a stop still ends it, and the bar, back, reads the newest line alone. And its command
// line.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "follow_run.h"
#include "support/case_name.h"
#include "support/output_reading.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"
#include "support/wait_until.h"

namespace {

struct FailureCase {
    const char* name;
    FollowOutput output;
    int error;
};
void PrintTo(const FailureCase& tested, std::ostream* os) {
    *os << tested.name;
}
const FailureCase FailureCases[] = {
    {"DevFull", FollowOutput::DevFull, 112},
    {"Closed", FollowOutput::Closed, 6},
    {"ReaderGone", FollowOutput::ReaderGone, 109},
};

void ExpectToolFailure(const RunResult& run, int error) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0) << "ended by a signal";
    EXPECT_EQ(run.exitStatus, error);
    const std::regex diagnostic("Runtime error " + std::to_string(error) +
                                " at [0-9A-F]{8} TID=1\\.\r\n");
    EXPECT_TRUE(std::regex_match(run.err, diagnostic)) << run.err;
}

class FollowServed : public testing::Test {
  protected:
    void SetUp() override {
        ClearPlayerPipe();
        ASSERT_TRUE(StartStandin(player, {"--artist", "Band", "--title", "Song", "--paused"}));
    }
    void TearDown() override {
        Stop(player, SIGTERM, 5s);
        EXPECT_TRUE(TidyPipeFolder());
    }
    Spawned player;
};

class FollowOutputFails : public FollowServed, public testing::WithParamInterface<FailureCase> {};

TEST_P(FollowOutputFails, AtTheFirstLineWithTheToolsNumber) {
    Spawned follower = StartFollow({}, GetParam().output);
    const RunResult run = Finish(follower, LineBound);
    EXPECT_EQ(run.out, "");
    ExpectToolFailure(run, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FollowOutputFails, testing::ValuesIn(FailureCases),
                         CaseName<FailureCase>);

TEST_F(FollowServed, OutputFailsOnceTheBarHasGoneAtTheNextChange) {
    Spawned follower = StartFollow();
    std::string out;
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    follower.out.reset();
    Stop(player, SIGTERM, 5s); // the idle line is due, and nobody reads
    ExpectToolFailure(Finish(follower, LineBound), 109);
}

// A bar that goes away without ending its module (seen with waybar 0.9 ended by SIGTERM): the
// follower ends as its next line would, though no line is due, so that it holds no place on the
// player while nothing changes.
TEST_F(FollowServed, EndsOnceTheBarHasGoneThoughNothingChanges) {
    Spawned follower = StartFollow();
    std::string out;
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    follower.out.reset(); // the song stays paused: no line is due
    ExpectToolFailure(Finish(follower, LineBound), 109);
}

// A bar that stops reading while lines keep coming (a frozen bar): the follower's standard output
// is a pipe of one page, filled by lines of one size from a player the test scripts, and one line
// more waits to be written once the pipe is full.
class FollowFrozenBar : public testing::Test {
  protected:
    void SetUp() override {
        listener = ListenAsPlayer();
        ASSERT_TRUE(listener);
        follower = StartFollow();
        connection = AcceptFollower(listener.get());
        ASSERT_TRUE(connection);
        ASSERT_EQ(fcntl(follower.out.get(), F_SETPIPE_SZ, 4096), 4096);
        // The first line tells the size of every line: the positions all have four characters.
        ASSERT_TRUE(Send(0));
        ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
        const std::size_t lineSize = out.size();
        out.clear();
        fitting = static_cast<int>(4096 / lineSize);
        for (sent = 1; sent <= fitting + 1; ++sent)
            ASSERT_TRUE(Send(sent));
        EXPECT_TRUE(WaitUntil([&] { return Unread() == fitting * lineSize; }, LineBound))
            << Unread() << " bytes in the pipe, not " << fitting * lineSize;
        ASSERT_TRUE(AllTaken()) << "the follower did not take the record of the line that waits";
    }
    void TearDown() override {
        Stop(follower, SIGKILL, LineBound);
        EXPECT_TRUE(TidyPipeFolder());
    }
    // The record of the `index`th line: the song at its own position.
    bool Send(int index) {
        const std::string position = std::to_string(index / 60) + ":" +
                                     std::to_string(index % 60 / 10) + std::to_string(index % 10);
        return SendMessage(connection.get(),
                           RecordOf({"C:\\a.mp3", "Title", "Artist", "9:59", position}));
    }
    static std::string LineOf(int index) {
        return "-[ playing \"Artist: Title\" (" + std::to_string(index / 60) + ":" +
               std::to_string(index % 60 / 10) + std::to_string(index % 10) + "/9:59)\n";
    }
    std::size_t Unread() {
        int unread = 0;
        return ioctl(follower.out.get(), FIONREAD, &unread) == 0 ? static_cast<std::size_t>(unread)
                                                                 : 0;
    }
    // True once the follower has taken every record sent to it.
    bool AllTaken() {
        return WaitUntil(
            [&] {
                int unread = 0;
                return ioctl(connection.get(), SIOCOUTQ, &unread) == 0 && unread == 0;
            },
            LineBound);
    }
    OwnedFd listener;
    Spawned follower;
    OwnedFd connection;
    std::string out;
    int fitting = 0; // the lines the pipe holds, from the first
    int sent = 0;    // the index of the next line's record
};

struct StopCase {
    const char* name;
    int signal;
};
void PrintTo(const StopCase& tested, std::ostream* os) {
    *os << tested.name;
}
const StopCase StopCases[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};

class FollowFrozenBarStops : public FollowFrozenBar,
                             public testing::WithParamInterface<StopCase> {};

TEST_P(FollowFrozenBarStops, AtOnceWithStatusZero) {
    ASSERT_EQ(kill(follower.pid, GetParam().signal), 0);
    // Nothing reads the pipe meanwhile, as Finish would.
    EXPECT_TRUE(WaitUntil([&] { return HasEnded(follower); }, LineBound, 1ms))
        << "the stop was not heard while the output was full";
    const RunResult run = Finish(follower, LineBound);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, FollowFrozenBarStops, testing::ValuesIn(StopCases),
                         CaseName<StopCase>);

// While the bar is away the song moves on; back, the bar reads what the pipe held, then the newest
// line alone: none of those that came meanwhile, not even the one that waited when it left.
TEST_F(FollowFrozenBar, ReadAgainItShowsTheNewestLineAlone) {
    const int newest = sent + 4;
    for (; sent <= newest; ++sent)
        ASSERT_TRUE(Send(sent));
    EXPECT_TRUE(AllTaken()) << "the follower stopped taking records while its output was full";
    const SteadyTime deadline = SteadyClock::now() + LineBound;
    while (!out.ends_with(LineOf(newest)) &&
           ReadLinesUntil(follower.out.get(), out, LineCount(out) + 1, deadline)) {
    }
    ASSERT_TRUE(out.ends_with(LineOf(newest))) << out;
    ASSERT_TRUE(Send(sent)); // the line after it comes as it would have
    ASSERT_TRUE(AwaitLines(follower, out, LineCount(out) + 1)) << out;
    // What the pipe held, the newest line, and the next.
    std::string held;
    for (int index = 1; index <= fitting; ++index)
        held += LineOf(index);
    EXPECT_EQ(out, held + LineOf(newest) + LineOf(sent));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
};
void PrintTo(const UsageCase& tested, std::ostream* os) {
    *os << tested.name;
}
const UsageCase BadUsages[] = {
    {"UnknownOption", {"--bogus"}},      {"IdleWithoutText", {"--idle"}},
    {"StrayArgument", {"song"}},         {"IdleTwice", {"--idle", "a", "--idle=b"}},
    {"HelpTwice", {"--help", "--help"}},
};

class FollowBadUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(FollowBadUsage, OneLineOnStderrAndStatusTwo) {
    Spawned follower = StartFollow(GetParam().arguments);
    const RunResult run = Finish(follower, LineBound);
    ExpectUsageRefused(run);
}

INSTANTIATE_TEST_SUITE_P(Usages, FollowBadUsage, testing::ValuesIn(BadUsages), CaseName<UsageCase>);

TEST(FollowCommandLine, HelpAndVersionAsTheStandinHasThem) {
    Spawned help = StartFollow({"--help"});
    const RunResult helped = Finish(help, LineBound);
    EXPECT_EQ(helped.exitStatus, 0);
    EXPECT_EQ(helped.out.rfind("usage: nowplaying-follow [--idle TEXT]\n", 0), 0u) << helped.out;
    EXPECT_NE(helped.out.find("--idle TEXT"), std::string::npos);
    EXPECT_EQ(helped.err, "");
    Spawned version = StartFollow({"--version"});
    const RunResult told = Finish(version, LineBound);
    EXPECT_EQ(told.exitStatus, 0);
    EXPECT_TRUE(std::regex_match(told.out, std::regex("nowplaying-follow [0-9.]+\n"))) << told.out;
    Spawned unwritten = StartFollow({"--help"}, FollowOutput::DevFull);
    EXPECT_EQ(Finish(unwritten, LineBound).exitStatus, 3);
}

} // namespace
