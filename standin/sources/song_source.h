// The song given on the command line as the source: each request gets the record, and each
// follower of the song the message, of the position at that moment, so that it follows the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standin/record/kept_record.h"
#include "standin/record/kept_song_message.h"
#include "standin/record/status_record.h"
#include "standin/sources/source.h"

// The song given on the command line: it plays on from its position unless paused.
struct StaticSong {
    std::string path;
    std::string title;
    std::string artist;
    std::int64_t lengthSeconds = 0; // 0: no length known
    std::int64_t positionSeconds = 0;
    bool paused = false;
};

// The player's name in the song message, for the song given and for --record.
inline constexpr char StandinPlayerName[] = "wavo-standin";

struct SongSource {
    StaticSong song;
    SteadyClock::time_point started;
};

// The song as it stands after `elapsed`: the position advances while playing, up to the length
// when one is known.
KnownSong KnownSongAt(const StaticSong& song, SteadyClock::duration elapsed);
// The record to send for one request, at the moment `now`.
std::string ReplyFor(const SongSource& source, SteadyClock::time_point now);
// The song message at the moment `now`.
std::string SongMessageFor(const SongSource& source, SteadyTime now);
// When the record for `now` next changes by the clock: the next whole second of the position
// while the song plays (and has not reached its length); nothing while paused.
std::optional<SteadyTime> NextChangeOf(const SongSource& source, SteadyTime now);
// The song's records (kept_record.h), those of every width made at the start, and its message
// (kept_song_message.h), made at the start too: neither a reply nor a message allocates.
struct SongReplies {
    SongSource source;
    KeptRecord kept;
    KeptSongMessage message;
};
SongReplies MakeSongReplies(const SongSource& source);
// The record ReplyFor makes, at the moment `now`, kept in `replies` until the next.
std::string_view KeptReplyFor(SongReplies& replies, SteadyTime now);
// The message SongMessageFor makes, at the moment `now`, kept in `replies` until the next.
std::string_view KeptSongMessageFor(SongReplies& replies, SteadyTime now);
// The song as the loop holds it: nothing to poll and nothing to wake for, since the clock alone
// moves it; every reply and message is the kept one at the moment asked.
Source SourceOfSong(const SongSource& song);
