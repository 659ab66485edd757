// The MPRIS source end to end with a real player: mpv with mpv-mpris plays generated songs on the
// test's own bus, the built stand-in serves the pipe with --mpris, and the built tool's line is
// held against what playerctl says of the same player.
#include <cmath>
#include <thread>

#include "base/steady_time.h"
#include "follow_run.h"
#include "mpris_fixture.h"
#include "real_players.h"
#include "song_folder.h"
#include "standin/limits.h"

namespace {

class MprisMpv : public MprisE2e {
  protected:
    static void SetUpTestSuite() { songs = MakeSongFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(songs.folder); }

    void SetUp() override {
        ASSERT_EQ(songs.failure, "");
        MprisE2e::SetUp();
    }

    // Starts the stand-in as the base does, and waits until it has heard the player started
    // before it: it serves before the players have answered it.
    bool StartStandin(const Arguments& arguments = {"--mpris"}) {
        return MprisE2e::StartStandin(arguments) && ShownWithin("-[ playing ");
    }

    // Starts mpv on the song; with `pausedAt` >= 0 it waits there, paused. Its index in
    // `players`, once playerctl sees `expected` players named mpv.
    std::size_t StartMpv(const std::string& song, int pausedAt, std::size_t expected = 1) {
        Arguments argv{MPV_PROGRAM, "--no-config", "--really-quiet",        "--ao=null",
                       "--vo=null", "--idle=yes",  "--script=" MPRIS_SCRIPT};
        if (pausedAt >= 0) {
            argv.push_back("--start=" + std::to_string(pausedAt));
            argv.push_back("--pause");
        }
        argv.push_back(songs.folder + "/" + song);
        players.push_back(Spawn(argv));
        EXPECT_TRUE(WaitForPlayers("mpv", expected)) << "mpv did not come on the bus";
        std::string name = "mpv";
        for (const std::string& player : PlayerctlPlayers())
            if (expected > 1 && player != "mpv")
                name = player;
        EXPECT_TRUE(WaitForSong(name, pausedAt)) << "mpv did not load " << song;
        return players.size() - 1;
    }

    // Waits (bounded) until the player says it has loaded its song (it tells its length) and,
    // when paused, has come to the place.
    static bool WaitForSong(const std::string& player, int pausedAt) {
        for (int tries = 0; tries < 250; ++tries) {
            const std::string position = Playerctl(player, {"position"});
            if (!Playerctl(player, {"metadata", "mpris:length"}).empty() && !position.empty() &&
                (pausedAt < 0 ||
                 (Playerctl(player, {"status"}) == "Paused" && std::stod(position) >= pausedAt)))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The line the tool should print for the player, from playerctl's artist and title, with the
    // position given.
    static std::string LineFromPlayerctl(const std::string& player, const std::string& position) {
        const std::string artist = Playerctl(player, {"metadata", "artist"});
        const std::string title = Playerctl(player, {"metadata", "title"});
        const std::string name = artist.empty() ? title : artist + ": " + title;
        return "-[ playing \"" + name + "\" (" + position + "/0:30)\r\n";
    }

    static std::string Clock(double seconds) {
        const int whole = static_cast<int>(std::floor(seconds));
        return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") +
               std::to_string(whole % 60);
    }

    static SongFolder songs;
};

SongFolder MprisMpv::songs;

struct MpvCase {
    const char* name;
    const char* song;
    std::string line; // the tool's line, paused at 0:12
};

void PrintTo(const MpvCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisMpvSongs : public MprisMpv, public testing::WithParamInterface<MpvCase> {};

TEST_P(MprisMpvSongs, PausedSongAgreesWithPlayerctl) {
    const MpvCase& c = GetParam();
    StartMpv(c.song, 12);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    ASSERT_TRUE(StartStandin());
    const std::string line = ToolLine();
    EXPECT_EQ(line, c.line);
    if (std::string(c.song) != BackslashSong) { // playerctl shows the backslash itself
        EXPECT_EQ(line, LineFromPlayerctl("mpv", "0:12"));
    }
    EXPECT_EQ(Clock(std::stod(Playerctl("mpv", {"position"}))), "0:12");
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Songs, MprisMpvSongs,
    testing::Values(
        MpvCase{"Tagged", TaggedSong, "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n"},
        // mpv gives an untagged song its file name as the title.
        MpvCase{"Untagged", UntaggedSong, "-[ playing \"untagged tone.flac\" (0:12/0:30)\r\n"},
        MpvCase{"BackslashInTheFileName", BackslashSong,
                "-[ playing \"AC\xE2\xA7\xB5"
                "DC live.flac\" (0:12/0:30)\r\n"}),
    CaseName<MpvCase>);

// The follower's song line from mpv through the stand-in: each field as playerctl says it, the
// album and the player's name (mpv's own Identity) that the record has no room for, and the state
// as mpv plays.
TEST_F(MprisMpv, TheFollowersSongLineAgreesWithPlayerctl) {
    StartMpv(AlbumSong, 12);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    ASSERT_TRUE(StartStandin());
    Spawned follower =
        StartFollow({"--format", "{state}|{artist}|{title}|{album}|{player}|{position}|{length}"});
    std::string out;
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    const auto field = [](const char* name) { return Playerctl("mpv", {"metadata", name}); };
    const std::string identity = PlayerIdentity("org.mpris.MediaPlayer2.mpv");
    EXPECT_EQ(out, "paused|" + field("artist") + "|" + field("title") + "|" + field("album") + "|" +
                       identity + "|0:12|0:30\n");
    EXPECT_EQ(field("album"), "Test Tones");
    EXPECT_NE(identity, "") << "mpv tells its Identity";
    Playerctl("mpv", {"play"});
    ASSERT_TRUE(AwaitLines(follower, out, 2)) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1, 8), "playing|") << out;
    EXPECT_EQ(Stop(follower, SIGTERM, 5s).exitStatus, 0);
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisMpv, PlayingSongShowsThePlayersPositionAtTheRequest) {
    StartMpv(TaggedSong, -1);
    ASSERT_TRUE(WaitForStatus("mpv", "Playing"));
    ASSERT_TRUE(StartStandin());
    std::this_thread::sleep_for(1500ms);
    const double before = std::stod(Playerctl("mpv", {"position"}));
    const std::string line = ToolLine();
    const double after = std::stod(Playerctl("mpv", {"position"}));
    // The tool's position lies between playerctl's before and after it, to the second.
    const bool between = line == LineFromPlayerctl("mpv", Clock(before)) ||
                         line == LineFromPlayerctl("mpv", Clock(after));
    EXPECT_TRUE(between) << line << " between " << before << " and " << after;
    EXPECT_NE(Clock(before), "0:00") << "the song plays";
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisMpv, PauseStopAndQuitAreFollowed) {
    const std::size_t mpv = StartMpv(TaggedSong, -1);
    ASSERT_TRUE(WaitForStatus("mpv", "Playing"));
    ASSERT_TRUE(StartStandin());
    Playerctl("mpv", {"pause"});
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    const std::string paused = ToolLine();
    EXPECT_EQ(paused, LineFromPlayerctl("mpv", Clock(std::stod(Playerctl("mpv", {"position"})))));
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(ToolLine(), paused) << "a paused song stays where it is";

    Playerctl("mpv", {"play"});
    ASSERT_TRUE(WaitForStatus("mpv", "Playing"));
    EXPECT_NE(ToolLine(), IdleLine);
    Playerctl("mpv", {"stop"});
    ASSERT_TRUE(WaitForStatus("mpv", "Stopped"));
    EXPECT_EQ(ToolLine(), IdleLine) << "stopped";

    Stop(players[mpv], SIGTERM, 5s);
    EXPECT_EQ(ToolLine(), IdleLine) << "quit";
    EXPECT_FALSE(HasEnded(standin)) << "the stand-in keeps serving";
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisMpv, SecondPlayerThatPlaysIsShownOverAPausedOne) {
    StartMpv(TaggedSong, 12, 1);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    StartMpv(OtherSong, -1, 2);
    std::string second;
    for (const std::string& player : PlayerctlPlayers())
        if (player != "mpv")
            second = player;
    ASSERT_TRUE(WaitForStatus(second, "Playing")) << second;
    // mpv tells its new song to those who ask a moment before it signals it.
    EXPECT_TRUE(ShownWithin("-[ playing \"Other One: Second Song\" (0:"));
    Playerctl(second, {"pause"});
    ASSERT_TRUE(WaitForStatus(second, "Paused"));
    EXPECT_EQ(ToolLine().rfind("-[ playing \"Other One: Second Song\" (0:", 0), 0u)
        << "both paused: the most recently active";
    EXPECT_EQ(StopStandin(), "");
}

// The stand-in serves once mpv has answered it: the first run of the tool, as soon as the socket
// is there, shows the song.
TEST_F(MprisMpv, TheFirstRunOnceThePipeIsServedShowsTheSong) {
    StartMpv(TaggedSong, 12);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    ASSERT_TRUE(MprisE2e::StartStandin());
    EXPECT_EQ(ToolLine(), "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

// A frozen mpv never answers: the stand-in serves once it has passed mpv over, within its bound,
// and shows mpv once it answers late.
TEST_F(MprisMpv, FrozenPlayerAtTheStartHoldsThePipeBackForItsBoundAlone) {
    const std::size_t frozen = StartMpv(TaggedSong, 12);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    kill(players[frozen].pid, SIGSTOP);
    const auto started = SteadyClock::now();
    const bool served = MprisE2e::StartStandin();
    const auto waited = SteadyClock::now() - started;
    kill(players[frozen].pid, SIGCONT);
    ASSERT_TRUE(served);
    EXPECT_GE(waited, MprisAnswerBound) << "the pipe was served before mpv had a chance";
    EXPECT_LT(waited, FirstPictureBound + 1500ms) << "the bound, generously";
    EXPECT_TRUE(ShownWithin("-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n"));
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisMpv, FrozenPlayerIsPassedOverOnceItMissesAReReadAndShownAgainWhenItAnswers) {
    const std::size_t frozen = StartMpv(TaggedSong, -1, 1);
    ASSERT_TRUE(WaitForStatus("mpv", "Playing"));
    StartMpv(OtherSong, 12, 2);
    ASSERT_TRUE(StartStandin());
    ASSERT_EQ(ToolLine().rfind("-[ playing \"Tester: Sine Wave\" (0:", 0), 0u);

    kill(players[frozen].pid, SIGSTOP);
    // The first request that finds its picture old asks it again; once that call has had its
    // 500 ms, the other one is shown. No run waits for it meanwhile.
    EXPECT_TRUE(ShownWithin("-[ playing \"Other One: Second Song\" (0:12/0:30)\r\n"));
    kill(players[frozen].pid, SIGCONT);
    EXPECT_TRUE(ShownWithin("-[ playing \"Tester: Sine Wave\" (0:"));
    EXPECT_EQ(StopStandin(), "");
}

// Passing over is for choosing another player: with none other, the frozen one's last picture
// stands, through the re-read it misses and after it.
TEST_F(MprisMpv, OnlyPlayerFrozenStaysShownOnceItMissesAReRead) {
    const std::size_t frozen = StartMpv(TaggedSong, 12);
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    ASSERT_TRUE(StartStandin());
    kill(players[frozen].pid, SIGSTOP);
    const std::string song = "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n";
    // Requests for as long as a re-read and its time-out take, and a second more.
    const SteadyTime until = SteadyClock::now() + MprisRereadBound + MprisAnswerBound + 1s;
    while (SteadyClock::now() < until)
        ASSERT_EQ(ToolLine(), song) << "the frozen player alone was not shown";
    kill(players[frozen].pid, SIGCONT);
    EXPECT_TRUE(ShownWithin(song));
    EXPECT_EQ(StopStandin(), "");
}

// The tool's position, in seconds, from its line "... (M:SS/0:30)".
double ToolPosition(const std::string& line) {
    const std::size_t open = line.rfind('(');
    const std::size_t colon = line.find(':', open);
    if (open == std::string::npos || colon == std::string::npos)
        return -100;
    return std::stod(line.substr(open + 1, colon - open - 1)) * 60 +
           std::stod(line.substr(colon + 1, 2));
}

TEST_F(MprisMpv, PositionAgreesWithPlayerctlWithinASecondAfterASeekAPauseAndASongChange) {
    // Both songs in one mpv, so that "next" changes the song.
    Arguments argv{MPV_PROGRAM,
                   "--no-config",
                   "--really-quiet",
                   "--ao=null",
                   "--vo=null",
                   "--idle=yes",
                   "--script=" MPRIS_SCRIPT,
                   songs.folder + "/" + TaggedSong,
                   songs.folder + "/" + OtherSong};
    players.push_back(Spawn(argv));
    ASSERT_TRUE(WaitForPlayers("mpv", 1));
    ASSERT_TRUE(WaitForSong("mpv", -1));
    ASSERT_TRUE(StartStandin());
    // The tool's position lies within a second of playerctl's just before and just after it.
    const auto agrees = [](const char* when) {
        const double before = std::stod(Playerctl("mpv", {"position"}));
        const std::string line = ToolLine();
        const double after = std::stod(Playerctl("mpv", {"position"}));
        const double tool = ToolPosition(line);
        EXPECT_TRUE(tool >= std::floor(before) - 1 && tool <= after + 1)
            << when << ": " << line << " beside " << before << " and " << after;
    };
    agrees("playing");
    Playerctl("mpv", {"position", "20"});
    for (int tries = 0; tries < 250 && std::stod(Playerctl("mpv", {"position"})) < 20; ++tries)
        std::this_thread::sleep_for(20ms);
    agrees("after a seek");
    Playerctl("mpv", {"pause"});
    ASSERT_TRUE(WaitForStatus("mpv", "Paused"));
    agrees("paused");
    Playerctl("mpv", {"play"});
    Playerctl("mpv", {"next"});
    for (int tries = 0; tries < 250 && Playerctl("mpv", {"metadata", "title"}) != "Second Song";
         ++tries)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(WaitForStatus("mpv", "Playing"));
    EXPECT_TRUE(ShownWithin("-[ playing \"Other One: Second Song\" (0:"));
    agrees("after the song changed");
    EXPECT_EQ(StopStandin(), "");
}

} // namespace
