// The song as the stand-in's song message tells it: the texts as the player gave them (any
// bytes; the line's code makes them fit to be shown) and the times in milliseconds.
#pragma once

#include <cstdint>
#include <string_view>

#include "player_wire.h"

struct SongFields {
    PlayState state = PlayState::NoSong;
    std::string_view title;
    std::string_view artist;
    std::string_view album;
    std::string_view station;  // a stream's station
    std::string_view name;     // the file's name, the last part of its path or URL
    std::string_view location; // its URL or path
    std::string_view player;   // the player's name
    std::int64_t positionMs = 0;
    std::int64_t lengthMs = -1; // -1: unknown
    std::uint32_t rateThousandths = 1000;
};
