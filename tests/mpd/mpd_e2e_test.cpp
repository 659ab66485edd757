// The MPD source end to end: a real MPD of the test's own plays generated songs, the built
// stand-in serves the pipe with --mpd, and the built tool prints the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpd/client.h>

#include "base/steady_time.h"
#include "private_mpd.h"
#include "standin/limits.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"
#include "support/wait_until.h"

namespace {

using Arguments = std::vector<std::string>;

constexpr auto RunBound = 5s;

// True once the program has written to its stderr (nothing of it is read here).
bool WaitForStderr(const Spawned& program, std::chrono::milliseconds bound) {
    pollfd waited{program.err.get(), POLLIN, 0};
    return poll(&waited, 1, static_cast<int>(bound.count())) == 1;
}

// Sets an environment variable for the programs started while it lives.
struct EnvironmentSetting {
    std::string name;
    EnvironmentSetting(std::string variable, const std::optional<std::string>& value)
        : name(std::move(variable)) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvironmentSetting() { unsetenv(name.c_str()); }
};

class MpdE2e : public testing::Test {
  protected:
    static void SetUpTestSuite() { music = MakeMusicFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override { ASSERT_EQ(StartMpdForTest(mpd, music), ""); }
    void TearDown() override {
        StopMpd(mpd);
        if (standin.pid > 0)
            Stop(standin, SIGTERM, RunBound);
        ClearPlayerPipe();
    }

    // Starts the stand-in with MPD_HOST set as given, and waits until it serves the pipe.
    bool StartStandin(const Arguments& arguments, const std::optional<std::string>& mpdHost) {
        const EnvironmentSetting host("MPD_HOST", mpdHost);
        return ::StartStandin(standin, arguments);
    }
    bool StartStandin() { return StartStandin({"--mpd"}, HostWithPassword(mpd)); }

    // Stops the stand-in, which must end as a stopped player does, and gives its stderr.
    std::string StopStandin() {
        const RunResult stopped = Stop(standin, SIGTERM, RunBound);
        EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        EXPECT_EQ(stopped.out, "");
        return stopped.err;
    }

    // Each on a connection of its own: MPD closes one left idle.
    void Play(const std::string& uri, float pauseAt) {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(PlayOnly(*control, uri, pauseAt), "");
    }
    void StopSong() {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(StopPlaying(*control), "");
    }

    // The tool's line once it is `line`: the MPD source follows MPD's news, which a test's change
    // of MPD may outrun by a moment. Each try is a fresh run of the tool; gives the last line.
    static std::string LineOnceItIs(const std::string& line) {
        std::string printed;
        WaitUntil([&] { return (printed = ToolLine()) == line; }, RunBound);
        return printed;
    }
    // The same for a line that starts with `head`.
    static std::string LineOnceItStartsWith(const std::string& head) {
        std::string printed;
        WaitUntil([&] { return (printed = ToolLine()).rfind(head, 0) == 0; }, RunBound);
        return printed;
    }

    static MusicFolder music;
    PrivateMpd mpd;
    Spawned standin;
};

MusicFolder MpdE2e::music;

// ---- the song MPD plays, as the tool prints it

struct SongCase {
    const char* name;
    std::string uri;
    std::string line;
};

void PrintTo(const SongCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdSongs : public MpdE2e, public testing::WithParamInterface<SongCase> {};

TEST_P(MpdSongs, PausedSongShowsAsTheToolPrintsIt) {
    const SongCase& c = GetParam();
    Play(c.uri, 12.5f);
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(LineOnceItIs(c.line), c.line);
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, MpdSongs,
    testing::Values(
        SongCase{"TaggedByItsTags", TaggedSong, "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n"},
        SongCase{"UntaggedByTheLastPartOfItsUri", UntaggedSong,
                 "-[ playing \"untagged tone.flac\" (0:12/0:30)\r\n"},
        SongCase{"TitleAloneByItsTitle", TitleOnlySong,
                 "-[ playing \"Only A Title\" (0:12/0:30)\r\n"},
        // A control character in a name goes out as its picture, never raw.
        SongCase{"CarriageReturnInTheName", CarriageReturnSong,
                 "-[ playing \"cr\xE2\x90\x8DQUIT :bye.flac\" (0:12/0:30)\r\n"},
        SongCase{"EscapeInTheName", EscapeSong,
                 "-[ playing \"esc\xE2\x90\x9B[2J.flac\" (0:12/0:30)\r\n"},
        SongCase{"BackslashInTheName", BackslashSong,
                 "-[ playing \"AC\xE2\xA7\xB5"
                 "DC live.flac\" (0:12/0:30)\r\n"},
        SongCase{"NameWholeUnderLongFolders", LongFoldersSong,
                 "-[ playing \"04 long way.flac\" (0:12/0:30)\r\n"},
        SongCase{"LongTitleCutAtACharacter", JapaneseTitleSong,
                 "-[ playing \"Tester: " + JapaneseTitle.substr(0, 30) + "\" (0:12/0:30)\r\n"}),
    CaseName<SongCase>);

// ---- a tag longer than a line libmpdclient reads

int PositionOfLine(const std::string& line);

struct LongTagCase {
    const char* name;
    const char* uri;
    const std::string* title;
    int linesSaid; // on stderr, by the end
};

void PrintTo(const LongTagCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdLongTags : public MpdE2e, public testing::WithParamInterface<LongTagCase> {};

// The song plays on, asked again each second while requests come: each request shows it by its
// title, and a title cut by the stand-in is said once.
TEST_P(MpdLongTags, ThePlayingSongShowsByItsTitle) {
    const LongTagCase& c = GetParam();
    Play(c.uri, -1);
    ASSERT_TRUE(StartStandin());
    // The tool shows 39 bytes of "artist: title".
    const std::string head = "-[ playing \"Tester: " + c.title->substr(0, 31) + "\" (0:";
    std::string line;
    const bool playedOn = WaitUntil(
        [&] {
            line = ToolLine();
            return line.rfind(head, 0) != 0 || PositionOfLine(line) >= 3;
        },
        10s);
    EXPECT_TRUE(playedOn);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), c.linesSaid) << err;
    if (c.linesSaid > 0) {
        EXPECT_EQ(err.rfind("wavo-standin: MPD at " + mpd.socket + ": ", 0), 0u) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Titles, MpdLongTags,
                         testing::Values(LongTagCase{"Of5000Bytes", LongTitleSong, &LongTitle, 0},
                                         LongTagCase{"PastTheLineBound", LongerTitleSong,
                                                     &LongerTitle, 1}),
                         CaseName<LongTagCase>);

// The Title MPD gives the song it plays; empty when it cannot say.
std::string CurrentTitle(const PrivateMpd& mpd) {
    const Control control = ControlOf(mpd);
    if (!control)
        return "";
    mpd_song* song = mpd_run_current_song(control.get());
    if (!song)
        return "";
    const char* title = mpd_song_get_tag(song, MPD_TAG_TITLE, 0);
    std::string text = title ? title : "";
    mpd_song_free(song);
    return text;
}

// True once MPD has played some of what it plays. A stream that MPD took before the radio's
// output served it stops MPD; it is played again until the bound.
bool PlaysOnWithin(const PrivateMpd& mpd, const std::string& uri, std::chrono::milliseconds bound) {
    return WaitUntil(
        [&] {
            const Control control = ControlOf(mpd);
            mpd_status* status = control ? mpd_run_status(control.get()) : nullptr;
            if (!status)
                return false;
            const mpd_state state = mpd_status_get_state(status);
            const unsigned elapsedMs = mpd_status_get_elapsed_ms(status);
            mpd_status_free(status);
            if (state == MPD_STATE_STOP)
                PlayOnly(*control, uri, -1);
            return state == MPD_STATE_PLAY && elapsedMs > 0;
        },
        bound, 100ms);
}

TEST_F(MpdE2e, StreamShowsItsStationAndThenTheSongOnAir) {
    // A second MPD plays the tagged song into an httpd output; the first plays that stream.
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    PrivateMpd radio;
    ASSERT_EQ(StartRadioMpd(radio, music.folder, port), "");
    {
        const Control control = ControlOf(radio);
        ASSERT_TRUE(control);
        ASSERT_EQ(PlayOnly(*control, TaggedSong, -1), "");
    }
    const std::string stream = "http://127.0.0.1:" + std::to_string(port) + "/";
    {
        // Not PlayOnly, which wants MPD playing within its bound: MPD drops a stream it took
        // before the radio's output served it, and PlaysOnWithin plays it again.
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(StartPlayingOnly(*control, stream), "");
    }
    ASSERT_TRUE(PlaysOnWithin(mpd, stream, 20s)) << "MPD never took the stream";
    ASSERT_TRUE(StartStandin());
    // At first MPD knows the stream by its URL, then by its station's name: never an empty name.
    const std::string first = ToolLine();
    EXPECT_EQ(first.rfind("-[ playing \"\"", 0), std::string::npos) << first;
    EXPECT_EQ(first.rfind("-[ playing \"", 0), 0u) << first;
    const std::string station = "-[ playing \"" + std::string(RadioName);
    // The song on air comes with the stream's metadata, a few seconds in.
    WaitUntil([&] { return !CurrentTitle(mpd).empty(); }, 20s, 100ms);
    ASSERT_EQ(CurrentTitle(mpd), "Tester - Sine Wave");
    const std::string onAir = station + ": Tester - Sine Wave\" (0:";
    const std::string line = LineOnceItStartsWith(onAir);
    EXPECT_EQ(line.rfind(onAir, 0), 0u) << line;
    EXPECT_EQ(line.find('/', onAir.size()), std::string::npos) << "no length: the position alone";
    EXPECT_EQ(StopStandin(), "");
    StopMpd(radio);
}

TEST_F(MpdE2e, EachChangeIsFollowed) {
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(ToolLine(), IdleLine) << "an empty queue";
    Play(TaggedSong, 3.5f);
    EXPECT_EQ(LineOnceItIs("-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n"),
              "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    Play(UntaggedSong, 7.5f);
    EXPECT_EQ(LineOnceItIs("-[ playing \"untagged tone.flac\" (0:07/0:30)\r\n"),
              "-[ playing \"untagged tone.flac\" (0:07/0:30)\r\n");
    StopSong();
    EXPECT_EQ(LineOnceItIs(IdleLine), IdleLine) << "stopped";
    EXPECT_EQ(StopStandin(), "");
}

// The seconds of the time text, "(M:SS" or "(M:SS/...", of a status line; -1 for none.
int PositionOfLine(const std::string& line) {
    const std::size_t open = line.rfind('(');
    int minutes = 0;
    int seconds = 0;
    if (open == std::string::npos ||
        std::sscanf(line.c_str() + open, "(%d:%d", &minutes, &seconds) != 2)
        return -1;
    return minutes * 60 + seconds;
}

// The tool's position lies within a second of MPD's, asked just before and just after it.
void ExpectPositionAgrees(const PrivateMpd& mpd, const std::string& head) {
    const Control control = ControlOf(mpd);
    ASSERT_TRUE(control);
    const std::optional<MpdNow> before = MpdNowOf(*control);
    const std::string line = ToolLine();
    const std::optional<MpdNow> after = MpdNowOf(*control);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    const int position = PositionOfLine(line);
    EXPECT_GE(position, static_cast<int>(before->elapsedMs / 1000) - 1) << line;
    EXPECT_LE(position, static_cast<int>(after->elapsedMs / 1000) + 1) << line;
}

TEST_F(MpdE2e, SeekPauseAndSongChangeAreFollowedWithinASecondOfMpd) {
    const std::string tagged = "-[ playing \"Tester: Sine Wave\" (";
    Play(TaggedSong, -1);
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(LineOnceItStartsWith(tagged).rfind(tagged, 0), 0u);
    ExpectPositionAgrees(mpd, tagged);
    {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(SeekTo(*control, 20.0f), "");
    }
    EXPECT_EQ(LineOnceItStartsWith(tagged + "0:2").rfind(tagged + "0:2", 0), 0u);
    ExpectPositionAgrees(mpd, tagged);
    {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(PauseOrPlay(*control, true), "");
        const std::optional<MpdNow> paused = MpdNowOf(*control);
        ASSERT_TRUE(paused);
        // Paused, the position stands where MPD holds it.
        char time[32];
        std::snprintf(time, sizeof time, "0:%02u/0:30)\r\n", paused->elapsedMs / 1000);
        EXPECT_EQ(LineOnceItIs(tagged + time), tagged + time);
        EXPECT_EQ(ToolLine(), tagged + time);
    }
    Play(UntaggedSong, -1);
    const std::string untagged = "-[ playing \"untagged tone.flac\" (";
    EXPECT_EQ(LineOnceItStartsWith(untagged).rfind(untagged, 0), 0u);
    ExpectPositionAgrees(mpd, untagged);
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MpdE2e, PlayingSongShowsTheElapsedTime) {
    Play(TaggedSong, -1);
    ASSERT_TRUE(StartStandin());
    const std::string line = ToolLine();
    const std::string head = "-[ playing \"Tester: Sine Wave\" (0:0";
    const std::string tail = "/0:30)\r\n";
    EXPECT_EQ(line.size(), head.size() + 1 + tail.size()) << line;
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_TRUE(line.size() > tail.size() && line.substr(line.size() - tail.size()) == tail)
        << line;
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MpdE2e, MpdGoneIsIdleWithOneLineAndTheSourceConnectsAgainLater) {
    Play(TaggedSong, 3.5f);
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(LineOnceItIs("-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n"),
              "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    StopMpd(mpd);
    EXPECT_EQ(LineOnceItIs(IdleLine), IdleLine);
    EXPECT_FALSE(HasEnded(standin)) << "the stand-in keeps serving";

    ASSERT_EQ(StartMpd(mpd, music.folder), "");
    Play(UntaggedSong, 5.5f);
    EXPECT_EQ(LineOnceItIs("-[ playing \"untagged tone.flac\" (0:05/0:30)\r\n"),
              "-[ playing \"untagged tone.flac\" (0:05/0:30)\r\n");
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err.rfind("wavo-standin: MPD at " + mpd.socket + ": ", 0), 0u) << err;
}

TEST_F(MpdE2e, ConnectionMpdClosedWhileIdleIsMadeAnewWithoutAWord) {
    Play(TaggedSong, 3.5f);
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(LineOnceItIs("-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n"),
              "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(MpdIdleCloseSeconds) + 1500ms);
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

// ---- the start

// The stand-in serves once it has heard MPD: the first run of the tool, as soon as the socket is
// there, shows the song (a status bar started with the stand-in shows no idle line first).
TEST_F(MpdE2e, TheFirstRunOnceThePipeIsServedShowsTheSong) {
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

// A frozen MPD takes the connection and never greets: the stand-in waits for it no longer than
// its bound, then serves the idle line, and MPD is followed once it is back.
TEST_F(MpdE2e, FrozenMpdAtTheStartHoldsThePipeBackForTheBoundAlone) {
    Play(TaggedSong, 12.5f);
    ASSERT_EQ(kill(mpd.process.pid, SIGSTOP), 0);
    const SteadyTime started = SteadyClock::now();
    const bool served = StartStandin();
    const auto waited = SteadyClock::now() - started;
    ASSERT_EQ(kill(mpd.process.pid, SIGCONT), 0);
    ASSERT_TRUE(served);
    EXPECT_GE(waited, FirstPictureBound) << "the pipe was served before MPD had a chance";
    EXPECT_LT(waited, FirstPictureBound + 1500ms) << "the bound, generously";
    EXPECT_EQ(LineOnceItStartsWith("-[ playing \"Tester: Sine Wave\" (0:12/0:30)"),
              "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

// A stop while the start waits for a frozen MPD is a clean one: status 0 at once, and neither the
// socket nor the lock left behind.
TEST_F(MpdE2e, AStopWhileTheStartWaitsForMpdIsClean) {
    // The lock is made just before the wait; one left by a player killed before is removed.
    const std::string lock = E2ePipePath() + ".lock";
    ASSERT_TRUE(unlink(lock.c_str()) == 0 || errno == ENOENT);
    ASSERT_EQ(kill(mpd.process.pid, SIGSTOP), 0);
    const EnvironmentSetting host("MPD_HOST", HostWithPassword(mpd));
    standin = Spawn({Standin(), "--mpd"});
    WaitUntil([&] { return access(lock.c_str(), F_OK) == 0; }, RunBound, 1ms);
    ASSERT_EQ(access(lock.c_str(), F_OK), 0) << "the stand-in never took its lock";
    const RunResult stopped = Stop(standin, SIGTERM, 500ms);
    ASSERT_EQ(kill(mpd.process.pid, SIGCONT), 0);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_EQ(stopped.err, "");
    EXPECT_NE(access(E2ePipePath().c_str(), F_OK), 0) << "the socket is there";
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock is still there";
}

// A frozen MPD (SIGSTOP) holds up no request: each is answered from what MPD last told, at once
// (a run that waited for MPD would take the 2 s bound of its answer, hundreds of times a
// program's start), until the source gives MPD up after its bound, with one line, and answers
// with the idle line. MPD back, the song is back.
TEST_F(MpdE2e, FrozenMpdIsAnsweredAtOnceAndThenIdleWithOneLine) {
    const std::string tagged = "-[ playing \"Tester: Sine Wave\" (";
    Play(TaggedSong, -1); // playing: the picture is asked for again, and MPD does not answer
    ASSERT_TRUE(StartStandin());
    ASSERT_EQ(LineOnceItStartsWith(tagged).rfind(tagged, 0), 0u);
    ASSERT_EQ(kill(mpd.process.pid, SIGSTOP), 0);
    bool idle = false;
    std::vector<double> slowdowns;
    for (const SteadyTime deadline = SteadyClock::now() + 10s;
         !idle && SteadyClock::now() < deadline;) {
        RunResult tool;
        slowdowns.push_back(SlowdownAgainstAProgramStart(1, [&] { tool = RunTool(); }));
        EXPECT_EQ(tool.exitStatus, 0);
        idle = tool.out == IdleLine;
        if (!idle) {
            EXPECT_EQ(tool.out.rfind(tagged, 0), 0u) << tool.out;
        }
    }
    EXPECT_TRUE(idle) << "the frozen MPD was never given up";
    std::sort(slowdowns.begin(), slowdowns.end());
    EXPECT_LT(slowdowns[slowdowns.size() / 2], AtOnceSlowdown) << "a request waited for MPD";
    ASSERT_EQ(kill(mpd.process.pid, SIGCONT), 0);
    EXPECT_EQ(LineOnceItStartsWith(tagged).rfind(tagged, 0), 0u);
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err, "wavo-standin: MPD at " + mpd.socket + ": no answer within 2 s\n");
}

// Whatever MPD does, a stop signal ends the stand-in within a second: here MPD is frozen while
// the source waits for its answer.
class MpdStops : public MpdE2e, public testing::WithParamInterface<int> {};

TEST_P(MpdStops, AStopEndsTheStandinWithinASecondWhileMpdIsFrozen) {
    const std::string tagged = "-[ playing \"Tester: Sine Wave\" (";
    Play(TaggedSong, -1);
    ASSERT_TRUE(StartStandin());
    ASSERT_EQ(LineOnceItStartsWith(tagged).rfind(tagged, 0), 0u);
    ASSERT_EQ(kill(mpd.process.pid, SIGSTOP), 0);
    // Past a second, a request has the source ask MPD, which does not answer.
    const SteadyTime heard = SteadyClock::now();
    while (SteadyClock::now() - heard < 1100ms)
        EXPECT_EQ(ToolLine().rfind(tagged, 0), 0u);
    const RunResult stopped = Stop(standin, GetParam(), 1s);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_NE(access(E2ePipePath().c_str(), F_OK), 0) << "the socket is still there";
}

INSTANTIATE_TEST_SUITE_P(Signals, MpdStops, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

// MPD cannot be reached: each request is answered with the idle line at once, and the failure
// is said once, however often the source tries again, so that a source gone for days does not
// flood stderr.
TEST_F(MpdE2e, UnreachableMpdIsIdleWithOneLine) {
    const std::string nowhere = mpd.folder + "/no-socket";
    ASSERT_TRUE(StartStandin({"--mpd=" + nowhere}, std::nullopt));
    const SteadyTime started = SteadyClock::now();
    while (SteadyClock::now() - started < 1500ms) // several tries
        EXPECT_EQ(ToolLine(), IdleLine);
    const std::string err = StopStandin();
    EXPECT_EQ(err, "wavo-standin: MPD at " + nowhere + ": No such file or directory\n");
}

// The stand-in under strace, tracing `calls` into `trace`, as StartStandin starts it.
bool StartTracedStandin(Spawned& standin, const std::string& mpdHost, const std::string& calls,
                        const std::string& trace) {
    const EnvironmentSetting host("MPD_HOST", mpdHost);
    standin = Spawn(
        {"/usr/bin/strace", "-f", "-qq", "-e", "trace=" + calls, "-o", trace, Standin(), "--mpd"});
    return WaitForSocket(E2ePipePath(), RunBound, &standin);
}

// Stops the stand-in that strace runs (strace's one child); strace ends with it.
void StopTracedStandin(Spawned& standin) {
    std::ifstream children("/proc/" + std::to_string(standin.pid) + "/task/" +
                           std::to_string(standin.pid) + "/children");
    pid_t traced = 0;
    ASSERT_TRUE(children >> traced);
    ASSERT_EQ(kill(traced, SIGTERM), 0);
    EXPECT_FALSE(Finish(standin, RunBound).timedOut);
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Skips a test that needs strace where it cannot run.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_STRACE()                                                                      \
    GTEST_SKIP() << "LeakSanitizer cannot run under ptrace; the plain build's run checks this"
#else
#define SKIP_WITHOUT_STRACE()                                                                      \
    if (access("/usr/bin/strace", X_OK) != 0)                                                      \
    GTEST_SKIP() << "strace is not installed (Debian strace)"
#endif

// The time zone is read where MPD's song lines are parsed (Last-Modified, Added): of those the
// source takes only what the record uses, and it parses them when MPD tells news, never on a
// request's path. Over requests that span re-reads of a playing MPD, the stand-in under strace
// never looks at /etc/localtime.
TEST_F(MpdE2e, NoRequestReadsTheTimeZone) {
    SKIP_WITHOUT_STRACE();
    const std::string trace = mpd.folder + "/trace";
    Play(TaggedSong, -1);
    ASSERT_TRUE(StartTracedStandin(standin, HostWithPassword(mpd), "%file,%stat", trace));
    const std::string tagged = "-[ playing \"Tester: Sine Wave\" (";
    ASSERT_EQ(LineOnceItStartsWith(tagged).rfind(tagged, 0), 0u);
    for (const SteadyTime end = SteadyClock::now() + 2500ms; SteadyClock::now() < end;)
        EXPECT_EQ(ToolLine().rfind(tagged, 0), 0u);
    StopTracedStandin(standin);
    const std::string calls = FileText(trace);
    EXPECT_NE(calls.find("openat("), std::string::npos) << "nothing traced";
    EXPECT_EQ(calls.find("localtime"), std::string::npos) << calls;
}

// With no client and no news from MPD, nothing wakes the stand-in: over three seconds it makes no
// system call at all (its poll, blocked, is traced only when it returns).
TEST_F(MpdE2e, NothingWakesTheStandinWhileMpdHasNoNews) {
    SKIP_WITHOUT_STRACE();
    const std::string trace = mpd.folder + "/trace";
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartTracedStandin(standin, HostWithPassword(mpd), "all", trace));
    const std::string line = "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n";
    ASSERT_EQ(LineOnceItIs(line), line);
    // The last tool's hang-up is taken, and its client let go, within this.
    const SteadyTime settled = SteadyClock::now() + 500ms;
    while (SteadyClock::now() < settled)
        std::this_thread::sleep_for(50ms);
    const std::size_t before = FileText(trace).size();
    const SteadyTime end = SteadyClock::now() + 3s;
    while (SteadyClock::now() < end)
        std::this_thread::sleep_for(100ms);
    const std::string calls = FileText(trace);
    EXPECT_EQ(calls.size(), before) << calls.substr(before);
    StopTracedStandin(standin);
}

// ---- the password

TEST_F(MpdE2e, PasswordFromAFileNamedByTheOption) {
    const std::string file = mpd.folder + "/password";
    { std::ofstream(file) << MpdPassword << "\n"; }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartStandin({"--mpd=" + mpd.socket, "--mpd-password-file", file}, std::nullopt));
    EXPECT_EQ(LineOnceItIs("-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n"),
              "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    EXPECT_EQ(StopStandin(), "");
    unlink(file.c_str());
}

struct RefusedCase {
    const char* name;
    std::optional<std::string> password; // in MPD_HOST
    const char* said;                    // what MPD's refusal says
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdRefuses : public MpdE2e, public testing::WithParamInterface<RefusedCase> {};

TEST_P(MpdRefuses, TheToolIsIdleAndTheStandinSaysWhyWithoutThePassword) {
    const RefusedCase& c = GetParam();
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartStandin({"--mpd"}, c.password ? *c.password + "@" + mpd.socket : mpd.socket));
    EXPECT_EQ(ToolLine(), IdleLine);
    ASSERT_TRUE(WaitForStderr(standin, RunBound)) << "the refusal was never said";
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err.rfind("wavo-standin: MPD at " + mpd.socket + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (c.password) {
        EXPECT_EQ(err.find(*c.password), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, MpdRefuses,
                         testing::Values(RefusedCase{"NoPassword", std::nullopt, "permission"},
                                         RefusedCase{"WrongPassword", "wrong-secret",
                                                     "incorrect password"}),
                         CaseName<RefusedCase>);

} // namespace

namespace {

// A host name is looked up once, at start, before the pipe is served: one that cannot be found
// ends the stand-in with one line and status 1. Without a network (unshare -n), no lookup leaves
// the machine.
TEST(MpdHostName, ANameThatCannotBeFoundEndsTheStandinWithOneLine) {
    const char* unshare = "/usr/bin/unshare";
    if (access(unshare, X_OK) != 0 || RunProgram({unshare, "-n", "/bin/true"}).exitStatus != 0)
        GTEST_SKIP() << "unshare -n cannot run here (it needs root or user namespaces)";
    const RunResult run = RunProgram({unshare, "-n", Standin(), "--mpd=mpd.invalid:6601"}, 30s);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "wavo-standin: MPD at mpd.invalid:6601: the host name cannot be found\n");
}

} // namespace
