#include "standin/sources/song_source.h"

#include "standin/record/clock_text.h"
#include "standin/record/running_position.h"

KnownSong KnownSongAt(const StaticSong& song, SteadyClock::duration elapsed) {
    using std::chrono::seconds;
    const HeardPosition heard{seconds(song.positionSeconds), SteadyTime{}, !song.paused, 1.0,
                              seconds(song.lengthSeconds)};
    const auto position =
        std::chrono::duration_cast<seconds>(RunningPosition(heard, SteadyTime{} + elapsed));
    return KnownSong{song.path, song.title, song.artist, ClockText(song.lengthSeconds),
                     ClockText(position.count())};
}

std::string ReplyFor(const SongSource& source, SteadyClock::time_point now) {
    return MakeStatusRecord(KnownSongAt(source.song, now - source.started)).bytes;
}

Source SourceOfSong(const SongSource& song) {
    Source source;
    source.replyNow = [song](SteadyTime now) { return ReplyFor(song, now); };
    return source;
}
