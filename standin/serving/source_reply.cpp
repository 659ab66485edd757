#include "standin/serving/source_reply.h"

#include <exception>

#include "base/stderr_lines.h"
#include "standin/record/kept_song_message.h"
#include "standin/record/status_record.h"

namespace {

// Says why the source failed, from within a catch.
void SayFailure() {
    try {
        throw;
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
    } catch (...) {
        SayOnStderr("the source failed");
    }
}

} // namespace

std::string_view ReplyNowOrIdle(const Source& source, SteadyTime now, Asker asker) {
    try {
        return source.replyNow(now, asker);
    } catch (...) {
        SayFailure();
    }
    static const std::string idle = IdleRecord();
    return idle;
}

std::string_view SongNowOrNone(const Source& source, SteadyTime now) {
    try {
        return source.songNow(now);
    } catch (...) {
        SayFailure();
    }
    return NoSongMessage();
}
