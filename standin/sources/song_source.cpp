#include "standin/sources/song_source.h"

#include <algorithm>

#include "standin/record/clock_text.h"

KnownSong KnownSongAt(const StaticSong& song, SteadyClock::duration elapsed) {
    std::int64_t position = song.positionSeconds;
    if (!song.paused) {
        position += std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        if (song.lengthSeconds > 0 && position > song.lengthSeconds)
            position = std::max(song.lengthSeconds, song.positionSeconds);
    }
    return KnownSong{song.path, song.title, song.artist, ClockText(song.lengthSeconds),
                     ClockText(position)};
}

std::string ReplyFor(const SongSource& source, SteadyClock::time_point now) {
    return MakeStatusRecord(KnownSongAt(source.song, now - source.started)).bytes;
}

Source SourceOfSong(const SongSource& song) {
    Source source;
    source.replyNow = [song](SteadyTime now) { return ReplyFor(song, now); };
    return source;
}
