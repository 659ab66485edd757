#include "standin/record/kept_song_message.h"

#include <utility>

#include "standin/record/song_message.h"

namespace {

// The same texts, as the message tells them: its head aside, the message stands.
bool SameTexts(const KnownSong& one, const KnownSong& other) {
    return one.title == other.title && one.artist == other.artist && one.album == other.album &&
           one.streamName == other.streamName && one.path == other.path &&
           one.pathKind == other.pathKind && one.player == other.player;
}

} // namespace

void KeepSongMessage(KeptSongMessage& kept, KnownSong song) {
    if (kept.message.empty() || !SameTexts(kept.song, song))
        kept.message = MakeSongMessage(song);
    else
        PutSongHead(kept.message, song);
    kept.song = std::move(song);
}

std::string_view KeptSongMessageAt(KeptSongMessage& kept, std::int64_t positionMs) {
    if (kept.message.empty())
        kept.message = MakeSongMessage(kept.song);
    PutSongPosition(kept.message, positionMs);
    return kept.message;
}

std::string_view NoSongMessage() {
    static const std::string none = MakeSongMessage(KnownSong{});
    return none;
}
