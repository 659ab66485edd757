// The bridge to MPD end to end: a real MPD of the test's own plays generated songs, the built
// stand-in serves the pipe with --mpd, and the built tool prints the line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpd/client.h>

#include "private_mpd.h"
#include "support/case_name.h"
#include "support/pipe_folder.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

using Arguments = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr auto RunBound = 5s;

bool Found(const std::string& program) {
    return program.find("NOTFOUND") == std::string::npos;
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

class MpdBridgeE2e : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!Found(MPD_PROGRAM) || !Found(SOX_PROGRAM) || !Found(METAFLAC_PROGRAM)) {
            music.failure = "mpd, sox or metaflac is missing: install the Debian packages mpd, "
                            "sox and flac (see .ci/packages)";
            return;
        }
        music = MakeMusicFolder();
    }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override {
        // What the developer's shell says of MPD must not reach the bridge.
        for (const char* variable : {"MPD_HOST", "MPD_PORT", "MPD_TIMEOUT"})
            unsetenv(variable);
        ASSERT_EQ(music.failure, "");
        ClearPlayerPipe();
        ASSERT_EQ(StartMpd(mpd, music.folder), "");
    }
    void TearDown() override {
        StopMpd(mpd);
        if (bridge.pid > 0)
            Stop(bridge, SIGTERM, RunBound);
        ClearPlayerPipe();
    }

    // MPD_HOST as libmpdclient reads it: "password@socket".
    std::string HostWithPassword() const { return std::string(MpdPassword) + "@" + mpd.socket; }

    // Starts the bridge with MPD_HOST set as given, and waits until it serves the pipe.
    bool StartBridge(const Arguments& arguments, const std::optional<std::string>& mpdHost) {
        const EnvironmentSetting host("MPD_HOST", mpdHost);
        return StartStandin(bridge, arguments);
    }
    bool StartBridge() { return StartBridge({"--mpd"}, HostWithPassword()); }

    // Stops the bridge, which must end as a stopped player does, and gives its stderr.
    std::string StopBridge() {
        const RunResult stopped = Stop(bridge, SIGTERM, RunBound);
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

    static MusicFolder music;
    PrivateMpd mpd;
    Spawned bridge;
};

MusicFolder MpdBridgeE2e::music;

// ---- the song MPD plays, as the tool prints it

struct SongCase {
    const char* name;
    std::string uri;
    std::string line;
};

void PrintTo(const SongCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdSongs : public MpdBridgeE2e, public testing::WithParamInterface<SongCase> {};

TEST_P(MpdSongs, PausedSongShowsAsTheToolPrintsIt) {
    const SongCase& c = GetParam();
    Play(c.uri, 12.5f);
    ASSERT_TRUE(StartBridge());
    EXPECT_EQ(ToolLine(), c.line);
    EXPECT_EQ(StopBridge(), "");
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
// output served it stops MPD; it is played again until the deadline.
bool PlaysOnUntil(const PrivateMpd& mpd, const std::string& uri, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        const Control control = ControlOf(mpd);
        mpd_status* status = control ? mpd_run_status(control.get()) : nullptr;
        if (status) {
            const mpd_state state = mpd_status_get_state(status);
            const unsigned elapsedMs = mpd_status_get_elapsed_ms(status);
            mpd_status_free(status);
            if (state == MPD_STATE_PLAY && elapsedMs > 0)
                return true;
            if (state == MPD_STATE_STOP)
                PlayOnly(*control, uri, -1);
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST_F(MpdBridgeE2e, StreamShowsItsStationAndThenTheSongOnAir) {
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
    Play(stream, -1);
    ASSERT_TRUE(PlaysOnUntil(mpd, stream, Clock::now() + 20s)) << "MPD never took the stream";
    ASSERT_TRUE(StartBridge());
    // At first MPD knows the stream by its URL, then by its station's name: never an empty name.
    const std::string first = ToolLine();
    EXPECT_EQ(first.rfind("-[ playing \"\"", 0), std::string::npos) << first;
    EXPECT_EQ(first.rfind("-[ playing \"", 0), 0u) << first;
    const std::string station = "-[ playing \"" + std::string(RadioName);
    // The song on air comes with the stream's metadata, a few seconds in.
    const Clock::time_point deadline = Clock::now() + 20s;
    while (CurrentTitle(mpd).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(CurrentTitle(mpd), "Tester - Sine Wave");
    const std::string line = ToolLine();
    const std::string onAir = station + ": Tester - Sine Wave\" (0:";
    EXPECT_EQ(line.rfind(onAir, 0), 0u) << line;
    EXPECT_EQ(line.find('/', onAir.size()), std::string::npos) << "no length: the position alone";
    EXPECT_EQ(StopBridge(), "");
    StopMpd(radio);
}

TEST_F(MpdBridgeE2e, EachRequestAsksMpdAfresh) {
    ASSERT_TRUE(StartBridge());
    EXPECT_EQ(ToolLine(), IdleLine) << "an empty queue";
    Play(TaggedSong, 3.5f);
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    Play(UntaggedSong, 7.5f);
    EXPECT_EQ(ToolLine(), "-[ playing \"untagged tone.flac\" (0:07/0:30)\r\n");
    StopSong();
    EXPECT_EQ(ToolLine(), IdleLine) << "stopped";
    EXPECT_EQ(StopBridge(), "");
}

TEST_F(MpdBridgeE2e, PlayingSongShowsTheElapsedTime) {
    Play(TaggedSong, -1);
    ASSERT_TRUE(StartBridge());
    const std::string line = ToolLine();
    const std::string head = "-[ playing \"Tester: Sine Wave\" (0:0";
    const std::string tail = "/0:30)\r\n";
    EXPECT_EQ(line.size(), head.size() + 1 + tail.size()) << line;
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_TRUE(line.size() > tail.size() && line.substr(line.size() - tail.size()) == tail)
        << line;
    EXPECT_EQ(StopBridge(), "");
}

TEST_F(MpdBridgeE2e, MpdGoneIsIdleWithOneLineAndTheBridgeConnectsAgainLater) {
    Play(TaggedSong, 3.5f);
    ASSERT_TRUE(StartBridge());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    StopMpd(mpd);
    EXPECT_EQ(ToolLine(), IdleLine);
    EXPECT_FALSE(HasEnded(bridge)) << "the bridge keeps serving";

    ASSERT_EQ(StartMpd(mpd, music.folder), "");
    Play(UntaggedSong, 5.5f);
    EXPECT_EQ(ToolLine(), "-[ playing \"untagged tone.flac\" (0:05/0:30)\r\n");
    const std::string err = StopBridge();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err.rfind("wavo-standin: MPD at " + mpd.socket + ": ", 0), 0u) << err;
}

TEST_F(MpdBridgeE2e, ConnectionMpdClosedWhileIdleIsMadeAnewWithoutAWord) {
    Play(TaggedSong, 3.5f);
    ASSERT_TRUE(StartBridge());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(MpdIdleCloseSeconds) + 1500ms);
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    EXPECT_EQ(StopBridge(), "");
}

TEST_F(MpdBridgeE2e, MpdThatDoesNotAnswerIsIdleWithinTheToolsReadBound) {
    Play(TaggedSong, 3.5f);
    ASSERT_TRUE(StartBridge());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    ASSERT_EQ(kill(mpd.process.pid, SIGSTOP), 0);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(ToolLine(), IdleLine);
    // The tool waits 2 s for its answer; the bridge gives MPD 1 s of it.
    EXPECT_LT(Clock::now() - asked, 1900ms);
    ASSERT_EQ(kill(mpd.process.pid, SIGCONT), 0);
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:03/0:30)\r\n");
    const std::string err = StopBridge();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_NE(err.find("Timeout"), std::string::npos) << err;
}

// Each request fails alike: the line is said once, and how often it came again is said at the end
// (or when another line comes), so that a source gone for days does not flood stderr.
TEST_F(MpdBridgeE2e, UnreachableMpdIsIdleWithOneLineThenItsCount) {
    const std::string nowhere = mpd.folder + "/no-socket";
    ASSERT_TRUE(StartBridge({"--mpd=" + nowhere}, std::nullopt));
    EXPECT_EQ(ToolLine(), IdleLine);
    EXPECT_EQ(ToolLine(), IdleLine);
    EXPECT_EQ(ToolLine(), IdleLine);
    const std::string err = StopBridge();
    EXPECT_EQ(err, "wavo-standin: MPD at " + nowhere +
                       ": No such file or directory\n"
                       "wavo-standin: MPD at " +
                       nowhere + ": No such file or directory (again 2 times)\n");
}

// ---- the password

TEST_F(MpdBridgeE2e, PasswordFromAFileNamedByTheOption) {
    const std::string file = mpd.folder + "/password";
    { std::ofstream(file) << MpdPassword << "\n"; }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartBridge({"--mpd=" + mpd.socket, "--mpd-password-file", file}, std::nullopt));
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    EXPECT_EQ(StopBridge(), "");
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

class MpdRefuses : public MpdBridgeE2e, public testing::WithParamInterface<RefusedCase> {};

TEST_P(MpdRefuses, TheToolIsIdleAndTheBridgeSaysWhyWithoutThePassword) {
    const RefusedCase& c = GetParam();
    Play(TaggedSong, 12.5f);
    ASSERT_TRUE(StartBridge({"--mpd"}, c.password ? *c.password + "@" + mpd.socket : mpd.socket));
    EXPECT_EQ(ToolLine(), IdleLine);
    const std::string err = StopBridge();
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
