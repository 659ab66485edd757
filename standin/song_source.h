// The song given on the command line as the source: each request gets a record built afresh, so
// that the position follows the clock.
#pragma once

#include <chrono>

#include "standin/options.h"
#include "standin/record.h"

using StandinClock = std::chrono::steady_clock;

struct SongSource {
    StaticSong song;
    StandinClock::time_point started;
};

// The song as it stands after `elapsed`: the position advances while playing, up to the length
// when one is known.
SongReport SongAt(const StaticSong& song, StandinClock::duration elapsed);
// The record to send for one request, at the moment `now`.
std::string ReplyFor(const SongSource& source, StandinClock::time_point now);
