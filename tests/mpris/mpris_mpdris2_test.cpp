// File URLs as a real bridge sends them, end to end: MPD behind mpDris2, which sends a song's path
// unencoded in a file:// URL, or MPD's own name without a scheme when not told where the music
// lies, for songs whose names hold what a URL reserves. The tool names each song by its file.
#include <mpd/client.h>

#include "private_mpd.h"
#include "real_player_fixture.h"
#include "support/url_songs.h"

namespace {

struct BridgeCase {
    const char* name;
    bool musicFolderTold; // --music-dir: file:// URLs; else MPD's own names
};

void PrintTo(const BridgeCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisMpdris2 : public RealPlayerE2e, public testing::WithParamInterface<BridgeCase> {
  protected:
    static void SetUpTestSuite() { music = MakeMusicFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override {
        if (!HasMpdris2())
            GTEST_SKIP() << "mpDris2 is not installed (see .ci/packages)";
        ASSERT_EQ(music.failure, "");
        RealPlayerE2e::SetUp();
        ASSERT_EQ(StartMpd(mpd, music.folder), "");
    }
    void TearDown() override {
        RealPlayerE2e::TearDown();
        StopMpd(mpd);
    }

    static MusicFolder music;
    PrivateMpd mpd;
};

MusicFolder MprisMpdris2::music;

TEST_P(MprisMpdris2, EachSongIsNamedByItsFile) {
    const Control control = ControlOf(mpd);
    ASSERT_TRUE(control);
    const std::string folder = std::string(UrlSongsFolder) + "/";
    ASSERT_EQ(PlayOnly(*control, folder + UrlSongs[0], 12), "");
    ASSERT_EQ(StartMpdris2(player, mpd.socket, MpdPassword,
                           GetParam().musicFolderTold ? music.folder + "/music" : ""),
              "");
    ASSERT_TRUE(StartStandin());
    for (const std::string song : UrlSongs) {
        ASSERT_EQ(PlayOnly(*control, folder + song, 12), "") << song;
        const auto sent = [&] { return Playerctl(player.name, {"metadata", "xesam:url"}); };
        ASSERT_TRUE(WaitUntil([&] {
            const std::string url = sent();
            return url.size() >= song.size() &&
                   url.compare(url.size() - song.size(), song.size(), song) == 0;
        })) << song;
        const std::string expected = "-[ playing \"" + FileNameOf(song) + "\" (0:12/0:30)\r\n";
        EXPECT_EQ(ToolLineOnce([&](const std::string& line) { return line == expected; }), expected)
            << song << " sent as " << sent();
    }
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(Bridge, MprisMpdris2,
                         testing::Values(BridgeCase{"FileUrls", true},
                                         BridgeCase{"NamesWithoutScheme", false}),
                         CaseName<BridgeCase>);

} // namespace
