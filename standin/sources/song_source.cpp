#include "standin/sources/song_source.h"

#include "standin/record/clock_text.h"
#include "standin/record/running_position.h"

namespace {

// The song as heard at the clock's epoch, which stands for the moment the source started.
HeardPosition HeardOf(const StaticSong& song) {
    using std::chrono::seconds;
    return HeardPosition{seconds(song.positionSeconds), SteadyTime{}, !song.paused, 1.0,
                         seconds(song.lengthSeconds)};
}

} // namespace

KnownSong KnownSongAt(const StaticSong& song, SteadyClock::duration elapsed) {
    using std::chrono::seconds;
    const HeardPosition heard = HeardOf(song);
    const auto position =
        std::chrono::duration_cast<seconds>(RunningPosition(heard, SteadyTime{} + elapsed));
    KnownSong known{song.path, song.title, song.artist, ClockText(song.lengthSeconds),
                    ClockText(position.count())};
    known.state = song.paused ? PlayState::Paused : PlayState::Playing;
    known.positionMs = position.count() * 1000;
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
    const std::optional<SteadyTime> next =
        NextWholeSecond(HeardOf(source.song), SteadyTime{} + (now - source.started));
    if (!next)
        return std::nullopt;
    return source.started + (*next - SteadyTime{});
}

Source SourceOfSong(const SongSource& song) {
    Source source;
    source.replyNow = [song](SteadyTime now, Asker) { return ReplyFor(song, now); };
    source.songNow = [song](SteadyTime now) { return SongMessageFor(song, now); };
    source.nextChange = [song](SteadyTime now) { return NextChangeOf(song, now); };
    return source;
}
