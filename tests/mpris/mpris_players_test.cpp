// The MPRIS source end to end with each real player the tests run (mpv, VLC, Audacious): the
// tool's line names the song and its position agrees with playerctl's, at the start and right
// after a seek, a pause and a song change; the follower names the player as it names itself; and
// mpv on a bus crowded to the players' bound.
#include "follow_run.h"
#include "real_player_cases.h"
#include "standin/limits.h"

namespace {

class MprisRealPlayers : public RealPlayerCaseE2e {};

const std::string First = "Tester: Sine Wave";
const std::string Second = "Other One: Second Song";

TEST_P(MprisRealPlayers, PositionAgreesWithPlayerctlThroughSeekPauseAndSongChange) {
    ASSERT_EQ(
        GetParam().start(player, {songs.folder + "/" + TaggedSong, songs.folder + "/" + OtherSong}),
        "");
    ASSERT_TRUE(WaitForStatus(player.name, "Playing"));
    ASSERT_TRUE(StartStandin());
    // A stand-in just started may be still asking the bus for its players.
    ToolLineOnce([](const std::string& line) { return ShownName(line) == First; });
    ExpectShownAsPlayerctlSays(First, "playing");

    Playerctl(player.name, {"position", "20"});
    ASSERT_TRUE(WaitUntil([&] { return PlayerctlPosition(player.name) >= 20; }));
    ExpectShownAsPlayerctlSays(First, "after the seek");

    Playerctl(player.name, {"pause"});
    ASSERT_TRUE(WaitForStatus(player.name, "Paused"));
    ExpectShownAsPlayerctlSays(First, "paused");

    Playerctl(player.name, {"play"});
    ASSERT_TRUE(WaitForStatus(player.name, "Playing"));
    Playerctl(player.name, {"next"});
    ASSERT_TRUE(WaitForTitle(player.name, "Second Song"));
    ExpectShownAsPlayerctlSays(Second, "after the song change");
    EXPECT_EQ(StopStandin(), "");
}

// The follower names each player by its own Identity, asked of it over the bus: where the bus
// name says "vlc", VLC's own name.
TEST_P(MprisRealPlayers, TheFollowerNamesThePlayerByItsOwnIdentity) {
    ASSERT_EQ(GetParam().start(player, {songs.folder + "/" + TaggedSong}), "");
    ASSERT_TRUE(WaitForStatus(player.name, "Playing"));
    const std::string identity = PlayerIdentity("org.mpris.MediaPlayer2." + player.name);
    ASSERT_NE(identity, "") << "the player tells its Identity";
    ASSERT_TRUE(StartStandin());
    Spawned follower = StartFollow({"--format", "{player}|{title}"});
    // A stand-in just started may be still asking the bus for its players: a line without the
    // song may come first.
    std::string out;
    std::string last;
    for (int lines = 1; lines <= 3 && last != identity + "|Sine Wave"; ++lines) {
        ASSERT_TRUE(AwaitLines(follower, out, lines)) << out;
        last = out.substr(0, out.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
    }
    EXPECT_EQ(last, identity + "|Sine Wave") << out;
    EXPECT_EQ(Stop(follower, SIGTERM, 5s).exitStatus, 0);
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(Players, MprisRealPlayers,
                         testing::Values(PlayerCase{"mpv", HasMpv, StartMpv},
                                         PlayerCase{"vlc", HasVlc, StartVlc},
                                         PlayerCase{"audacious", HasAudacious, StartAudacious}),
                         CaseName<PlayerCase>);

// A bus crowded to the players' bound by one connection's names, and mpv started after them: a
// stopped crowd makes room for it at once, a paused one once the crowd leaves.
struct CrowdCase {
    const char* name;
    const char* status;
    bool shownWhileCrowded;
};

void PrintTo(const CrowdCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisCrowdedBus : public RealPlayerE2e, public testing::WithParamInterface<CrowdCase> {
  protected:
    static void SetUpTestSuite() { songs = MakeSongFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(songs.folder); }
    void SetUp() override {
        if (!HasMpv())
            GTEST_SKIP() << "mpv is not installed (see .ci/packages)";
        ASSERT_EQ(songs.failure, "");
        RealPlayerE2e::SetUp();
    }
    static inline SongFolder songs;
};

TEST_P(MprisCrowdedBus, APlayerThatComesAtTheFullBoundIsShownOnceItMayBe) {
    const std::size_t crowd =
        StartPeer({"org.mpris.MediaPlayer2.crowd", GetParam().status, "0", "xesam:title", "s",
                   "Crowd", "Names", "u", std::to_string(MostMprisPlayers)});
    // Served once every player of the crowd has answered.
    ASSERT_TRUE(StartStandin());
    ASSERT_EQ(StartMpv(player, {songs.folder + "/" + TaggedSong}), "");
    ASSERT_TRUE(WaitForStatus(player.name, "Playing"));
    if (GetParam().shownWhileCrowded) {
        const std::string line =
            ToolLineOnce([](const std::string& shown) { return ShownName(shown) == First; });
        EXPECT_EQ(ShownName(line), First) << "a stopped player kept before a playing one";
    }
    Stop(players[crowd], SIGTERM, 5s);
    ToolLineOnce([](const std::string& line) { return ShownName(line) == First; });
    ExpectShownAsPlayerctlSays(First, "once the crowd left");
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(Crowds, MprisCrowdedBus,
                         testing::Values(CrowdCase{"Stopped", "Stopped", true},
                                         CrowdCase{"Paused", "Paused", false}),
                         CaseName<CrowdCase>);

} // namespace
