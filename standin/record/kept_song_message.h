// A song's message kept for the followers while what it shows stands: the message changes from one
// tick to the next only in its head (the position, and with news the state, length or rate), whose
// bytes stand at fixed places, so it is made once for the song's texts and each message is that one
// with the head written in, in place. Once made, a message allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "standin/record/song_message.h"
#include "standin/record/status_record.h"

struct KeptSongMessage {
    KnownSong song;      // as last kept, its position aside
    std::string message; // made of `song`; empty: not made
};

// Keeps `song` in place of the one before: its message is made anew unless the one before told
// the same texts (title, artist, album, station, path and its kind, player), whose message then
// only takes `song`'s head.
void KeepSongMessage(KeptSongMessage& kept, KnownSong song);
// The message MakeSongMessage makes of the kept song at `positionMs`, kept until the next.
std::string_view KeptSongMessageAt(KeptSongMessage& kept, std::int64_t positionMs);
// The message of no song, as a source that knows none tells it.
std::string_view NoSongMessage();
