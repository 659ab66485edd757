// The follower's standard output failing, at its first line or once the bar has gone: the tool's
// diagnostic on stderr and the tool's error number as status. And its command line.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "follow_run.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/programs.h"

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
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("nowplaying-follow: ", 0), 0u) << run.err;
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
