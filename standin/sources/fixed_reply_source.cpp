#include "standin/sources/fixed_reply_source.h"

#include <memory>

#include "base/small_file.h"
#include "standin/limits.h"
#include "standin/record/record_song.h"
#include "standin/record/song_message.h"
#include "standin/sources/song_source.h"

std::string ReadFixedReply(const std::string& file) {
    return ReadSmallFile("--record", file, MostFixedReplyBytes).bytes;
}

Source SourceOfFixedReply(std::string bytes) {
    Source source;
    KnownSong song = KnownSongOfRecord(bytes);
    song.player = StandinPlayerName;
    source.songNow = [message = std::make_shared<const std::string>(MakeSongMessage(song))](
                         SteadyTime) { return std::string_view(*message); };
    source.replyNow = [bytes = std::make_shared<const std::string>(std::move(bytes))](
                          SteadyTime, Asker) { return std::string_view(*bytes); };
    return source;
}
