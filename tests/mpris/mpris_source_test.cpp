// The MPRIS source's pieces on their own: what a player's URL and times become.
#include <gtest/gtest.h>

#include "standin/mpris_source.h"

namespace {

TEST(MprisUrl, FileUrlsBecomeLocalPathsAndNothingElseDoes) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///music/a.flac", "/music/a.flac"},
        {"file:///music/caf%C3%A9%20%231.flac", "/music/caf\xC3\xA9 #1.flac"},
        {"file://localhost/music/a.flac", "/music/a.flac"},
        {"file:///m/100%25%2", "/m/100%%2"},
        {"file:///m/%zz%4", "/m/%zz%4"},
        {"file:///m/a%2Fb", "/m/a/b"},
        {"file:///m/a.flac?x=1#y", "/m/a.flac"},
        {"file://otherhost/music/a.flac", {}},
        {"file:/music/a.flac", {}},
        {"file://", {}},
        {"http://127.0.0.1/a.flac", {}},
        {"/music/a.flac", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalPathOfUrl(c.url), c.path) << c.url;
}

TEST(MprisReport, TheSongAsTheRecordTakesIt) {
    MprisSong song;
    song.title = "T";
    song.artists = {"A", "", "B"};
    song.url = "file:///m/AC%5CDC.flac";
    song.lengthMicroseconds = 3723999999;
    song.positionMicroseconds = 59999999;
    SongReport report = ReportOfMprisSong(song);
    EXPECT_EQ(report.artist, "A, B");
    EXPECT_EQ(report.path, "/m/AC\\DC.flac");
    EXPECT_EQ(report.pathKind, PathKind::LinuxPath);
    EXPECT_EQ(report.lengthText, "1:02:03");
    EXPECT_EQ(report.positionText, "0:59");

    song.url = "https://radio.example/live";
    song.lengthMicroseconds.reset();
    report = ReportOfMprisSong(song);
    EXPECT_EQ(report.path, "https://radio.example/live");
    EXPECT_EQ(report.pathKind, PathKind::StreamUrl);
    EXPECT_EQ(report.lengthText, "0:00");

    song.url = "/plain/path.ogg";
    EXPECT_EQ(ReportOfMprisSong(song).pathKind, PathKind::LinuxPath);
}

} // namespace
