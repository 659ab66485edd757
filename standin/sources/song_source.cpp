#include "standin/sources/song_source.h"

#include <memory>

#include "standin/record/clock_text.h"
#include "standin/record/running_position.h"
#include "standin/record/song_message.h"

namespace {

// The song as heard at the clock's epoch, which stands for the moment the source started.
HeardPosition HeardOf(const StaticSong& song) {
    using std::chrono::seconds;
    return HeardPosition{seconds(song.positionSeconds), SteadyTime{}, !song.paused, 1.0,
                         seconds(song.lengthSeconds)};
}

// The whole seconds the song has played after `elapsed`.
std::int64_t PositionAt(const StaticSong& song, SteadyClock::duration elapsed) {
    using std::chrono::seconds;
    return std::chrono::duration_cast<seconds>(
               RunningPosition(HeardOf(song), SteadyTime{} + elapsed))
        .count();
}

} // namespace

KnownSong KnownSongAt(const StaticSong& song, SteadyClock::duration elapsed) {
    const std::int64_t position = PositionAt(song, elapsed);
    KnownSong known{song.path, song.title, song.artist, ClockText(song.lengthSeconds),
                    ClockText(position)};
    known.state = song.paused ? PlayState::Paused : PlayState::Playing;
    known.positionMs = position * 1000;
    known.lengthMs = song.lengthSeconds > 0 ? song.lengthSeconds * 1000 : -1;
    known.player = StandinPlayerName;
    return known;
}

std::string ReplyFor(const SongSource& source, SteadyClock::time_point now) {
    return MakeStatusRecord(KnownSongAt(source.song, now - source.started)).bytes;
}

std::string SongMessageFor(const SongSource& source, SteadyTime now) {
    return MakeSongMessage(KnownSongAt(source.song, now - source.started));
}

std::optional<SteadyTime> NextChangeOf(const SongSource& source, SteadyTime now) {
    // Started at 100 s from position 10 and asked at 103.4 s, the song stands at 13.4; second 14
    // comes 4 s after the epoch, and adding the start gives 104 s.
    const std::optional<SteadyTime> next =
        NextWholeSecond(HeardOf(source.song), SteadyTime{} + (now - source.started));
    if (!next)
        return std::nullopt;
    return source.started + (*next - SteadyTime{});
}

SongReplies MakeSongReplies(const SongSource& source) {
    SongReplies replies{source, {}, {}};
    KeepSong(replies.kept, KnownSongAt(source.song, {}));
    MakeEveryWidth(replies.kept);
    KeepSongMessage(replies.message, KnownSongAt(source.song, {}));
    return replies;
}

std::string_view KeptReplyFor(SongReplies& replies, SteadyTime now) {
    char text[ClockTextRoom];
    const std::int64_t position = PositionAt(replies.source.song, now - replies.source.started);
    return KeptRecordAt(replies.kept, std::string_view(text, ClockTextInto(position, text)));
}

std::string_view KeptSongMessageFor(SongReplies& replies, SteadyTime now) {
    const std::int64_t position = PositionAt(replies.source.song, now - replies.source.started);
    return KeptSongMessageAt(replies.message, position * 1000);
}

Source SourceOfSong(const SongSource& song) {
    Source source;
    const auto replies = std::make_shared<SongReplies>(MakeSongReplies(song));
    source.replyNow = [replies](SteadyTime now, Asker) { return KeptReplyFor(*replies, now); };
    source.songNow = [replies](SteadyTime now) { return KeptSongMessageFor(*replies, now); };
    source.nextChange = [song](SteadyTime now) { return NextChangeOf(song, now); };
    return source;
}
