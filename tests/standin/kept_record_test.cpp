// The record kept for the replies is byte for byte the record made afresh, whatever position text
// it is given and after its song is replaced.
#include <gtest/gtest.h>

#include <string>

#include "standin/record/kept_record.h"

namespace {

TEST(KeptRecord, IsTheRecordMadeAfreshForEveryPositionText) {
    const std::string longTitle(300, 't');
    // One after another, each differing from the one before in one text: the records of each
    // are its own.
    const KnownSong songs[] = {
        {"C:\\a.mp3", "Title", "Artist", "3:00", ""},
        {"C:\\a.mp3", "Title", "Artist", "3:00", ""},
        {"C:\\a.mp3", "Title", "Artist", "4:00", ""},
        {"C:\\a.mp3", "Other", "Artist", "4:00", ""},
        {"C:\\a.mp3", "Other", "Other Artist", "4:00", ""},
        {"C:\\b.mp3", "", "Other Artist", "4:00", ""},
        {"/music/a\\b.flac", longTitle, "", "0:00", "", PathKind::LinuxPath},
        {"/music/a\\b.flac", "", "", "0:00", "", PathKind::LinuxPath},
        {"/music/a\\b.flac", "", "", "0:00", "", PathKind::AnySlash},
        {"http://radio.example/x", "", "", "0:00", "", PathKind::StreamUrl, "Station"},
        {"http://radio.example/x", "", "", "0:00", "", PathKind::StreamUrl, "Other Station"},
    };
    // Clock texts of each width, one past the field's room, and texts no clock writes: cleaned or
    // too short, they are made afresh.
    const std::string positions[] = {"0:00",     "9:59",        "10:00",      "1:00:00",
                                     "10:00:00", "100:00:00",   "1000:00:00", "",
                                     "1",        "\x1b[0m1:00", "1:0\n0"};
    KeptRecord kept;
    for (const KnownSong& song : songs) {
        SCOPED_TRACE(song.path);
        KeepSong(kept, song);
        for (const std::string& position : positions) {
            SCOPED_TRACE(position);
            KnownSong made = song;
            made.positionText = position;
            EXPECT_EQ(KeptRecordAt(kept, position), MakeStatusRecord(made).bytes);
        }
    }
}

} // namespace
