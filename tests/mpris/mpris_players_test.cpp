// The MPRIS source end to end with each real player the tests run (mpv, VLC, Audacious): the
// tool's line names the song and its position agrees with playerctl's, at the start and right
// after a seek, a pause and a song change.
#include "real_player_cases.h"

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

INSTANTIATE_TEST_SUITE_P(Players, MprisRealPlayers,
                         testing::Values(PlayerCase{"mpv", HasMpv, StartMpv},
                                         PlayerCase{"vlc", HasVlc, StartVlc},
                                         PlayerCase{"audacious", HasAudacious, StartAudacious}),
                         CaseName<PlayerCase>);

} // namespace
