// File URLs as real players send them, end to end: songs whose names hold what a URL reserves,
// played by VLC and mpv, which encode the URL. The tool names each song by its file. (VLC sends no
// title for an untagged song, so its line comes from the URL; mpv sends the file name as the
// title.)
#include "real_player_fixture.h"
#include "song_folder.h"
#include "support/url_songs.h"

namespace {

struct UrlPlayerCase {
    const char* name;
    bool (*installed)();
    std::string (*start)(RealPlayer&, const std::vector<std::string>&);
};

void PrintTo(const UrlPlayerCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisUrlPlayers : public RealPlayerE2e, public testing::WithParamInterface<UrlPlayerCase> {
  protected:
    static void SetUpTestSuite() { songs = MakeSongFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(songs.folder); }

    void SetUp() override {
        if (!GetParam().installed())
            GTEST_SKIP() << GetParam().name << " is not installed (see .ci/packages)";
        ASSERT_EQ(songs.failure, "");
        RealPlayerE2e::SetUp();
    }

    static SongFolder songs;
};

SongFolder MprisUrlPlayers::songs;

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
                         testing::Values(UrlPlayerCase{"mpv", HasMpv, StartMpv},
                                         UrlPlayerCase{"vlc", HasVlc, StartVlc}),
                         CaseName<UrlPlayerCase>);

} // namespace
