// File URLs as real players send them, end to end: songs whose names hold what a URL reserves,
// played by VLC and mpv, which encode the URL. The tool names each song by its file. (VLC sends no
// title for an untagged song, so its line comes from the URL; mpv sends the file name as the
// title.)
#include "real_player_cases.h"
#include "support/url_songs.h"

namespace {

class MprisUrlPlayers : public RealPlayerCaseE2e {};

TEST_P(MprisUrlPlayers, EachSongIsNamedByItsFile) {
    ASSERT_TRUE(StartStandin());
    for (const std::string song : UrlSongs) {
        ASSERT_EQ(GetParam().start(player, {songs.folder + "/" + song}), "") << song;
        ASSERT_TRUE(WaitForStatus(player.name, "Playing")) << song;
        const std::string line = ToolLineOnce(
            [&](const std::string& shown) { return ShownName(shown) == FileNameOf(song); });
        EXPECT_EQ(ShownName(line), FileNameOf(song))
            << song << " sent as " << Playerctl(player.name, {"metadata", "xesam:url"})
            << " shows as " << line;
        StopPlayer(player);
    }
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(Players, MprisUrlPlayers,
                         testing::Values(PlayerCase{"mpv", HasMpv, StartMpv},
                                         PlayerCase{"vlc", HasVlc, StartVlc}),
                         CaseName<PlayerCase>);

} // namespace
