// The player's song message read: whatever bytes came, either the song they tell or none.
#pragma once

#include <string_view>

#include "follow/song_fields.h"

// Reads `message` into `song`, whose texts then point into it; false, and `song` no song, for
// bytes that are no song message (see player_wire.h): a wrong size, mark or state, or a count
// that runs past the end.
bool ReadSongMessage(std::string_view message, SongFields& song);
