#include "standin/sources/fixed_reply_source.h"

#include "base/small_file.h"
#include "standin/limits.h"
#include "standin/record/record_song.h"
#include "standin/sources/song_source.h"

std::string ReadFixedReply(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfFixedReply(std::string bytes) {
    Source source;
    KnownSong song = KnownSongOfRecord(bytes);
    song.player = StandinPlayerName;
    source.songNow = [message = MakeSongMessage(song)](SteadyTime) { return message; };
    source.replyNow = [bytes = std::move(bytes)](SteadyTime, Asker) { return bytes; };
    return source;
}
