// The built stand-in with --mpd, against the scripted MPD that answers late or tells news on
// demand, asked by the built tool or a client of the test's own: every request is answered at
// once from what MPD last told, MPD is asked one command list per change, and nothing the stand-in
// says on stderr ever reaches a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "base/steady_time.h"
#include "player_wire.h"
#include "slow_mpd.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"
#include "support/wait_until.h"

namespace {

const std::string PictureList = "list: status currentsong";
// A connection's first: only the tags the picture shows are asked for.
const std::string FirstPictureList = "list: tagtypes \"clear\" tagtypes \"enable\" \"Title\" "
                                     "\"Artist\" \"Album\" \"Name\" status currentsong";
const std::string News = "idle \"player\" \"playlist\"";
const std::string SlowSongLine = "-[ playing \"Artist: Title\" (";

// The stand-in serving the pipe from a scripted MPD of the test's own.
class SlowMpdE2e : public testing::Test {
  protected:
    void SetUp() override { ClearPlayerPipe(); }
    void TearDown() override {
        if (standin.pid > 0)
            Stop(standin, SIGTERM, 5s);
        StopSlowMpd(mpd);
        ClearPlayerPipe();
    }

    // Starts the scripted MPD, each answer `pause` after its command, and the stand-in with --mpd
    // at it, and waits until the stand-in serves the pipe.
    bool ServeSlowMpd(std::chrono::milliseconds pause, const SlowMpdState& player = {}) {
        return StartSlowMpd(mpd, pause, player) &&
               StartStandin(standin, {"--mpd=" + mpd.socketPath});
    }
    // The tool's line once it starts with `head` (the source has heard MPD), polled with fresh
    // runs of the tool; the last line printed.
    static std::string LineOnceItStartsWith(const std::string& head) {
        std::string printed;
        WaitUntil([&] { return (printed = ToolLine()).rfind(head, 0) == 0; }, 10s);
        return printed;
    }

    SlowMpd mpd;
    Spawned standin;
};

SlowMpdState Playing() {
    return SlowMpdState{"play", 12.5, "Title", {}};
}

// MPD takes 0.6 s, then 0.9 s, to answer each command, and the source asks it again each second
// while it plays. Each run of the tool over three seconds prints the song, its time running on:
// never the idle line, never an older time than the run before, never the line of another
// request. MPD owes an answer most of the time, and a run that waited for it would take
// hundreds of times a program's start: the runs take about as long as one, at the median.
class SlowAnswersE2e : public SlowMpdE2e,
                       public testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(SlowAnswersE2e, EveryRunPrintsTheSongAtOnce) {
    ASSERT_TRUE(ServeSlowMpd(GetParam(), Playing()));
    ASSERT_EQ(LineOnceItStartsWith(SlowSongLine).rfind(SlowSongLine, 0), 0u);
    std::string last = ToolLine();
    std::vector<double> slowdowns;
    for (const SteadyTime end = SteadyClock::now() + 3s; SteadyClock::now() < end;) {
        RunResult tool;
        slowdowns.push_back(SlowdownAgainstAProgramStart(1, [&] { tool = RunTool(); }));
        EXPECT_EQ(tool.exitStatus, 0);
        ASSERT_EQ(tool.out.rfind(SlowSongLine, 0), 0u) << tool.out;
        EXPECT_GE(tool.out, last) << "an older time"; // "(0:1x/0:30)" compare as texts
        last = tool.out;
    }
    std::sort(slowdowns.begin(), slowdowns.end());
    EXPECT_LT(slowdowns[slowdowns.size() / 2], AtOnceSlowdown) << "a run waited for MPD";
    const std::vector<std::string> asked = AskedOfSlowMpd(mpd);
    EXPECT_GE(std::count(asked.begin(), asked.end(), "noidle"), 1) << "never asked again";
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SlowAnswersE2e, testing::Values(600ms, 900ms),
                         [](const testing::TestParamInfo<std::chrono::milliseconds>& pause) {
                             return std::to_string(pause.param.count()) + "ms";
                         });

// Each change MPD tells costs one command list, and requests in between cost none while MPD is
// paused: its picture stays exact without asking.
TEST_F(SlowMpdE2e, OneCommandListPerChange) {
    ASSERT_TRUE(ServeSlowMpd(0ms));
    ASSERT_EQ(LineOnceItStartsWith(SlowSongLine).rfind(SlowSongLine, 0), 0u);
    std::vector<std::string> expected{FirstPictureList, News};
    for (const char* title : {"Second", "Third", "Fourth"}) {
        ChangeSlowMpd(mpd, SlowMpdState{"pause", 20, title, {}});
        const std::string line =
            "-[ playing \"Artist: " + std::string(title) + "\" (0:20/0:30)\r\n";
        EXPECT_EQ(LineOnceItStartsWith(line), line);
        for (int run = 0; run < 3; ++run)
            EXPECT_EQ(ToolLine(), line);
        expected.insert(expected.end(), {PictureList, News});
    }
    // The last idle is sent with the list whose answer the tool showed: it may be noted later.
    WaitUntil([&] { return AskedOfSlowMpd(mpd).size() >= expected.size(); }, 5s, 10ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd), expected);
    EXPECT_EQ(ConnectionsToSlowMpd(mpd), 1);
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

// Only a follower asks: a playing MPD is asked again at the followers' interval, a minute, not at
// a request's bound; over the few seconds of ticks counted here, nothing past the first picture.
TEST_F(SlowMpdE2e, AFollowerAloneHasAPlayingMpdReReadOnlyAtTheFollowersInterval) {
    ASSERT_TRUE(ServeSlowMpd(0ms, Playing()));
    const OwnedFd follower = ConnectWithin(5s);
    ASSERT_TRUE(follower);
    ASSERT_TRUE(SendMessage(follower.get(), std::string(FollowRequestBytes, FollowRequestSize)));
    int records = 0;
    for (const SteadyTime end = SteadyClock::now() + 3500ms; SteadyClock::now() < end;)
        if (ReceiveMessage(follower.get(), 100ms))
            ++records;
    EXPECT_GE(records, 3) << "its ticks";
    EXPECT_EQ(AskedOfSlowMpd(mpd), (std::vector<std::string>{FirstPictureList, News}));
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

// The song's record, as the scripted MPD tells it, and not the idle one.
bool IsTheSlowSong(const std::optional<std::string>& reply) {
    return reply && reply->size() == PlayerRecordSize &&
           reply->compare(FirstTagAt, 6, std::string("Title\0", 6)) == 0;
}

// An MPD that answers within the start's bound is heard before the pipe is served: the very
// first request gets the song.
TEST_F(SlowMpdE2e, MpdThatAnswersWithinTheStartsBoundIsShownFromTheFirstRequest) {
    ASSERT_TRUE(ServeSlowMpd(700ms));
    OwnedFd first = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(first.get(), 0);
    ASSERT_TRUE(SendMessage(first.get(), RequestBytes()));
    EXPECT_TRUE(IsTheSlowSong(ReceiveMessage(first.get(), 350ms)));
    first.reset();
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

// An MPD slower than the start's bound has the pipe served before it has told anything: a
// request gets the idle record at once; once MPD has told, the song. Many clients asking together
// all get it.
TEST_F(SlowMpdE2e, BeforeMpdHasToldRequestsAreIdleAndThenAllGetTheSong) {
    ASSERT_TRUE(ServeSlowMpd(1500ms));
    OwnedFd first = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(first.get(), 0);
    ASSERT_TRUE(SendMessage(first.get(), RequestBytes()));
    EXPECT_EQ(ReceiveMessage(first.get(), 350ms), std::string(PlayerRecordSize, '\0'));
    first.reset();
    ASSERT_EQ(LineOnceItStartsWith(SlowSongLine).rfind(SlowSongLine, 0), 0u);
    std::vector<OwnedFd> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(ConnectSeqpacket(E2ePipePath()));
        ASSERT_GE(clients.back().get(), 0);
        ASSERT_TRUE(SendMessage(clients.back().get(), RequestBytes()));
    }
    for (const OwnedFd& client : clients)
        EXPECT_TRUE(IsTheSlowSong(ReceiveMessage(client.get(), 350ms)));
    clients.clear();
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

// The source waits for MPD's answer when the stop comes: the player ends within a second, its
// socket gone, whichever of the stop signals it is.
class SlowMpdStops : public SlowMpdE2e, public testing::WithParamInterface<int> {};

TEST_P(SlowMpdStops, AStopWhileMpdIsAskedEndsThePlayerWithinASecond) {
    ASSERT_TRUE(ServeSlowMpd(1500ms));
    const SteadyTime deadline = SteadyClock::now() + 10s;
    while (AskedOfSlowMpd(mpd).empty() && SteadyClock::now() < deadline)
        EXPECT_EQ(ToolLine(), IdleLine);
    ASSERT_FALSE(AskedOfSlowMpd(mpd).empty()) << "MPD was never asked";
    const RunResult stopped = Stop(standin, GetParam(), 1s);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_NE(access(E2ePipePath().c_str(), F_OK), 0) << "the socket is still there";
}

INSTANTIATE_TEST_SUITE_P(Signals, SlowMpdStops, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

// With its standard handles closed, the stand-in's descriptors would take their places, and its
// warning that MPD is unreachable would go to whatever got fd 2: a client.
TEST_F(SlowMpdE2e, WithStandardHandlesClosedAWarningNeverReachesAClient) {
    standin = Spawn({Standin(), "--mpd=127.0.0.1:1"}, [] {
        close(0);
        close(1);
        close(2);
    });
    ASSERT_TRUE(WaitForSocket(E2ePipePath(), 5s, &standin));
    for (int run = 0; run < 3; ++run) {
        const RunResult tool = RunTool();
        EXPECT_EQ(tool.out, IdleLine);
        EXPECT_EQ(tool.exitStatus, 0);
    }
    EXPECT_EQ(Stop(standin, SIGTERM, 5s).exitStatus, 0);
}

} // namespace
