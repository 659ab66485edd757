#include "standin/serving/source_reply.h"

#include <exception>

#include "base/stderr_lines.h"
#include "standin/record/song_message.h"
#include "standin/record/status_record.h"

namespace {

template <typename Make> std::string MadeOrSaid(Make make, std::string (*otherwise)()) {
    try {
        return make();
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
    } catch (...) {
        SayOnStderr("the source failed");
    }
    return otherwise();
}

std::string NoSongMessage() {
    return MakeSongMessage(KnownSong{});
}

} // namespace

std::string ReplyNowOrIdle(const Source& source, SteadyTime now, Asker asker) {
    return MadeOrSaid([&] { return source.replyNow(now, asker); }, IdleRecord);
}

std::string SongNowOrNone(const Source& source, SteadyTime now) {
    return MadeOrSaid([&] { return source.songNow(now); }, NoSongMessage);
}
