// The follower against the stand-in's test copy: the tool's line at once, the idle line while no
// stand-in serves and the song again once one serves, as often as the stand-in comes and goes;
// --idle's text in place of the idle line; and the stop signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "follow_run.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

std::vector<std::string> PausedSong(const std::string& artist) {
    return {"--artist", artist,       "--title", "Song",    "--length",
            "3:25",     "--position", "1:02",    "--paused"};
}

class FollowStandin : public testing::Test {
  protected:
    void SetUp() override { ClearPlayerPipe(); }
    void TearDown() override {
        Stop(player, SIGTERM, 5s);
        EXPECT_TRUE(TidyPipeFolder());
    }

    // Starts the stand-in with a paused song and gives the line the tool prints for it.
    std::string Serve(const std::string& artist) {
        EXPECT_TRUE(StartStandin(player, PausedSong(artist)));
        return FollowLine(ToolLine());
    }

    Spawned player;
    std::string out;
};

TEST_F(FollowStandin, PrintsTheToolsLineAtOnceAndNothingWhileItStays) {
    const std::string line = Serve("Band");
    Spawned follower = StartFollow();
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, line);
    // A tool's run and the stand-in's answers to it change nothing that is shown.
    EXPECT_EQ(FollowLine(ToolLine()), line);
    const RunResult run = Stop(follower, SIGTERM, 5s);
    EXPECT_EQ(out + run.out, line);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// The stand-in stopped as a service stops it, or killed, which leaves its socket behind.
struct StandinEnd {
    const char* name;
    int signal;
};
void PrintTo(const StandinEnd& tested, std::ostream* os) {
    *os << tested.name;
}
const StandinEnd StandinEnds[] = {{"Stopped", SIGTERM}, {"Killed", SIGKILL}};

class FollowStandinComesBack : public FollowStandin,
                               public testing::WithParamInterface<StandinEnd> {};

TEST_P(FollowStandinComesBack, IdleAtOnceThenTheSongAgainAsOftenAsItComes) {
    const std::string idle = FollowIdleLine();
    std::string expected = Serve("First");
    Spawned follower = StartFollow();
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    for (const char* artist : {"Second", "Third"}) {
        Stop(player, GetParam().signal, 5s);
        expected += idle;
        ASSERT_TRUE(AwaitLines(follower, out, LineCount(expected))) << out;
        EXPECT_EQ(out, expected);
        // Once the follower has seen the stand-in go, it is started again: no line is missed.
        expected += Serve(artist);
        ASSERT_TRUE(AwaitLines(follower, out, LineCount(expected))) << out;
        EXPECT_EQ(out, expected);
    }
    const RunResult run = Stop(follower, SIGTERM, 5s);
    EXPECT_EQ(out + run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, FollowStandinComesBack, testing::ValuesIn(StandinEnds),
                         CaseName<StandinEnd>);

// With no stand-in: the pipe's folder there, or missing (not made yet, or taken away), or its
// base folder missing too.
struct Absence {
    const char* name;
    int foldersMissing;
};
void PrintTo(const Absence& tested, std::ostream* os) {
    *os << tested.name;
}
const Absence Absences[] = {{"FolderThere", 0}, {"FolderMissing", 1}, {"BaseMissing", 2}};

class FollowWithoutStandin : public FollowStandin, public testing::WithParamInterface<Absence> {};

TEST_P(FollowWithoutStandin, IdleLineAndOneReasonThenTheSongOnceOneServes) {
    std::filesystem::path missing = E2ePipeFolder();
    for (int above = 1; above < GetParam().foldersMissing; ++above)
        missing = missing.parent_path();
    if (GetParam().foldersMissing > 0)
        std::filesystem::remove_all(missing);
    Spawned follower = StartFollow();
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, FollowIdleLine());
    // The idle line comes once the folders are watched: a stand-in started now is seen.
    const std::string song = Serve("Band");
    ASSERT_TRUE(AwaitLines(follower, out, 2)) << out;
    EXPECT_EQ(out, FollowIdleLine() + song);
    const RunResult run = Stop(follower, SIGTERM, 5s);
    EXPECT_EQ(out + run.out, FollowIdleLine() + song);
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("nowplaying-follow: no player serves the pipe"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Absences, FollowWithoutStandin, testing::ValuesIn(Absences),
                         CaseName<Absence>);

struct IdleText {
    const char* name;
    std::vector<std::string> arguments;
    std::string line;
};
void PrintTo(const IdleText& tested, std::ostream* os) {
    *os << tested.name;
}
const IdleText IdleTexts[] = {
    {"Empty", {"--idle", ""}, "\n"},
    {"Joined", {"--idle=nothing on"}, "nothing on\n"},
    {"LikeAnOption", {"--idle", "--help"}, "--help\n"},
};

class FollowIdleText : public FollowStandin, public testing::WithParamInterface<IdleText> {};

TEST_P(FollowIdleText, StandsForTheIdleLineEachTime) {
    const std::string& idle = GetParam().line;
    Spawned follower = StartFollow(GetParam().arguments);
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    std::string expected = idle + Serve("Band");
    ASSERT_TRUE(AwaitLines(follower, out, 2)) << out;
    Stop(player, SIGTERM, 5s);
    expected += idle;
    ASSERT_TRUE(AwaitLines(follower, out, 3)) << out;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Stop(follower, SIGTERM, 5s).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, FollowIdleText, testing::ValuesIn(IdleTexts), CaseName<IdleText>);

struct StopCase {
    const char* name;
    int signal;
    bool served;
};
void PrintTo(const StopCase& tested, std::ostream* os) {
    *os << tested.name;
}
const StopCase StopCases[] = {
    {"TermServed", SIGTERM, true},   {"IntServed", SIGINT, true},   {"HupServed", SIGHUP, true},
    {"TermWaiting", SIGTERM, false}, {"IntWaiting", SIGINT, false}, {"HupWaiting", SIGHUP, false},
};

class FollowStop : public FollowStandin, public testing::WithParamInterface<StopCase> {};

TEST_P(FollowStop, EndsWithStatusZero) {
    const std::string line = GetParam().served ? Serve("Band") : FollowIdleLine();
    Spawned follower = StartFollow();
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, line);
    const RunResult run = Stop(follower, GetParam().signal, 5s);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, FollowStop, testing::ValuesIn(StopCases), CaseName<StopCase>);

} // namespace
