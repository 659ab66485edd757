// The MPRIS source's pieces on their own: what a player's song and times become.
#include <gtest/gtest.h>

#include "standin/sources/mpris/mpris_song.h"

namespace {

TEST(MprisReport, TheSongAsTheRecordTakesIt) {
    MprisSong song;
    song.title = "T";
    song.artists = {"A", "", "B"};
    song.url = "file:///m/AC%5CDC.flac";
    song.lengthMicroseconds = 3723999999;
    song.positionMicroseconds = 59999999;
    KnownSong report = KnownSongOfMpris(song);
    EXPECT_EQ(report.artist, "A, B");
    EXPECT_EQ(report.path, "/m/AC\\DC.flac");
    EXPECT_EQ(report.pathKind, PathKind::LinuxPath);
    EXPECT_EQ(report.lengthText, "1:02:03");
    EXPECT_EQ(report.positionText, "0:59");

    song.url = "https://radio.example/live";
    song.lengthMicroseconds.reset();
    report = KnownSongOfMpris(song);
    EXPECT_EQ(report.path, "https://radio.example/live");
    EXPECT_EQ(report.pathKind, PathKind::StreamUrl);
    EXPECT_EQ(report.lengthText, "0:00");

    song.url = "/plain/path.ogg";
    EXPECT_EQ(KnownSongOfMpris(song).pathKind, PathKind::LinuxPath);
}

} // namespace
