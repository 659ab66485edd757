// What an MPRIS player's song and times become: the known song the record is made from.
#include <gtest/gtest.h>

#include "standin/sources/mpris/mpris_song.h"

namespace {

// Fills one player song by hand and converts it again after each change to its URL or length, so
// later checks still carry the earlier fields.
TEST(MprisKnownSong, TheSongAsTheRecordTakesIt) {
    MprisSong song;
    song.title = "T";
    // The empty name must leave no stray separator: "A, B", not "A, , B".
    song.artists = {"A", "", "B"};
    song.url = "file:///m/AC%5CDC.flac";
    // 3723.999999 s is cut, not rounded, to 1:02:03; likewise 59.999999 s stays 0:59.
    song.lengthMicroseconds = 3723999999;
    song.positionMicroseconds = 59999999;
    KnownSong known = KnownSongOfMpris(song);
    EXPECT_EQ(known.artist, "A, B");
    EXPECT_EQ(known.path, "/m/AC\\DC.flac");
    EXPECT_EQ(known.pathKind, PathKind::LinuxPath);
    EXPECT_EQ(known.lengthText, "1:02:03");
    EXPECT_EQ(known.positionText, "0:59");

    song.url = "https://radio.example/live";
    // An absent length reads as "0:00", not as empty text.
    song.lengthMicroseconds.reset();
    known = KnownSongOfMpris(song);
    EXPECT_EQ(known.path, "https://radio.example/live");
    EXPECT_EQ(known.pathKind, PathKind::StreamUrl);
    EXPECT_EQ(known.lengthText, "0:00");

    song.url = "/plain/path.ogg";
    EXPECT_EQ(KnownSongOfMpris(song).pathKind, PathKind::LinuxPath);
}

} // namespace
