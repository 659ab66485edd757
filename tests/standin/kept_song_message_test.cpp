// The song message kept for the followers is byte for byte the message made afresh, whatever
// position it is given and after its song is replaced: by a song of other texts, which makes it
// anew, or of the same texts in another state, length or rate, which only writes its head.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin/record/kept_song_message.h"

namespace {

KnownSong Song(std::string path, std::string title, std::string artist) {
    KnownSong song;
    song.path = std::move(path);
    song.title = std::move(title);
    song.artist = std::move(artist);
    song.album = "Album";
    song.player = "player";
    song.lengthMs = 180000;
    return song;
}

// One after another, each differing from the one before in one thing: the messages of each are
// its own.
std::vector<KnownSong> Songs() {
    std::vector<KnownSong> songs{Song("C:\\a.mp3", "Title", "Artist")};
    const auto next = [&songs](auto change) {
        KnownSong song = songs.back();
        change(song);
        songs.push_back(song);
    };
    next([](KnownSong&) {});
    next([](KnownSong& s) { s.state = PlayState::Paused; });
    next([](KnownSong& s) { s.state = PlayState::Stopped; });
    next([](KnownSong& s) { s.lengthMs = -1; });
    next([](KnownSong& s) { s.rateThousandths = 1500; });
    next([](KnownSong& s) { s.title = "Other"; });
    next([](KnownSong& s) { s.artist = "Other Artist"; });
    next([](KnownSong& s) { s.album = "Other Album"; });
    next([](KnownSong& s) { s.player = "other player"; });
    next([](KnownSong& s) { s.path = "C:\\b.mp3"; });
    next([](KnownSong& s) { s.pathKind = PathKind::LinuxPath; });
    next([](KnownSong& s) { s.title = std::string(2000, 't'); });
    next([](KnownSong& s) {
        s.path = "http://radio.example/x";
        s.pathKind = PathKind::StreamUrl;
        s.streamName = "Station";
    });
    next([](KnownSong& s) { s.streamName = "Other Station"; });
    // Naming nothing, it is no song, whatever its state; named again, it is one.
    next([](KnownSong& s) { s = KnownSong{}; });
    next([](KnownSong& s) { s.state = PlayState::Paused; });
    next([](KnownSong& s) { s.title = "Title"; });
    return songs;
}

TEST(KeptSongMessage, IsTheMessageMadeAfreshAtEveryPosition) {
    const std::int64_t positions[] = {0, 1000, 599000, 600000, 3600000, 360000000000, -1};
    KeptSongMessage kept;
    int at = 0;
    for (const KnownSong& song : Songs()) {
        SCOPED_TRACE(at++);
        KeepSongMessage(kept, song);
        for (const std::int64_t position : positions) {
            SCOPED_TRACE(position);
            KnownSong made = song;
            made.positionMs = position;
            EXPECT_EQ(KeptSongMessageAt(kept, position), MakeSongMessage(made));
        }
    }
}

TEST(KeptSongMessage, NoSongIsTheMessageOfNothing) {
    EXPECT_EQ(NoSongMessage(), MakeSongMessage(KnownSong{}));
}

} // namespace
