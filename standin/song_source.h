// Where the reply to each request comes from. Each request gets a reply built afresh by
// ReplyFor from the source, so a source may follow a song that changes while the player runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "standin/options.h"
#include "standin/record.h"

using StandinClock = std::chrono::steady_clock;

struct ReplySource {
    std::optional<std::string> fixedReply; // sent exactly as it is, in place of a record
    StaticSong song;
    StandinClock::time_point started;
};

constexpr std::size_t MostFixedReplyBytes = 65536;

// Reads the --record file; throws a Refusal with ExitBadUsage when it cannot be read, is not a
// regular file or holds more than MostFixedReplyBytes.
ReplySource SourceFromOptions(const StandinOptions& options, StandinClock::time_point started);
// The song as it stands after `elapsed`: the position advances while playing, up to the length
// when one is known.
SongReport SongAt(const StaticSong& song, StandinClock::duration elapsed);
// The bytes to send for one request, at the moment `now`.
std::string ReplyFor(const ReplySource& source, StandinClock::time_point now);
