// What an MPRIS player's song becomes in the record: its metadata and position as the player
// tells them, and the known song the record is made from. The players themselves are followed in
// mpris_source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/record/status_record.h"

// What a player's Metadata and Position say of its song.
struct MprisSong {
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::string url;
    std::optional<std::int64_t> lengthMicroseconds;
    std::int64_t positionMicroseconds = 0;
};

// The song as the record shows it: the artists joined by ", ", the URL as the place it names
// (PathOfUrl), the times as clock texts ("0:00": no length).
KnownSong KnownSongOfMpris(const MprisSong& song);
// True when both make the same record but for the position: their title, artists, URL and length
// alike.
bool RecordsAlike(const MprisSong& one, const MprisSong& other);
// True when both make the same song message but for the position: their records alike, and
// their albums.
bool MessagesAlike(const MprisSong& one, const MprisSong& other);
