/*
 * Converts a player's song into the fields its record and message are built from, and compares
 * songs so that mpris_source rebuilds neither when only the position moved.
 */
#include "standin/sources/mpris/mpris_song.h"

#include "standin/record/clock_text.h"
#include "standin/sources/mpris/player_url.h"

KnownSong KnownSongOfMpris(const MprisSong& song) {
    KnownSong known;
    known.title = song.title;
    for (const std::string& artist : song.artists) {
        if (artist.empty())
            continue;
        // Tests the text gathered, not the index, so skipped empty names leave no stray separator:
        // "", "A", "B" gives "A, B".
        if (!known.artist.empty())
            known.artist += ", ";
        known.artist += artist;
    }
    UrlPath named = PathOfUrl(song.url);
    known.path = std::move(named.path);
    known.pathKind = named.kind;
    known.lengthText = ClockText(song.lengthMicroseconds.value_or(0) / 1000000);
    known.positionText = ClockText(song.positionMicroseconds / 1000000);
    known.album = song.album;
    // The shown second, as the record has it, so that the message changes when the record does.
    known.positionMs = song.positionMicroseconds / 1000000 * 1000;
    // Unlike the clock text, -1 keeps an unknown length apart from a told 0.
    known.lengthMs = song.lengthMicroseconds ? *song.lengthMicroseconds / 1000 : -1;
    return known;
}

// A length learned late counts as a difference, so ReplyNow rebuilds its kept record.
bool RecordsAlike(const MprisSong& one, const MprisSong& other) {
    return one.title == other.title && one.artists == other.artists && one.url == other.url &&
           one.lengthMicroseconds == other.lengthMicroseconds;
}

bool MessagesAlike(const MprisSong& one, const MprisSong& other) {
    return RecordsAlike(one, other) && one.album == other.album;
}
