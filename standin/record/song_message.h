// The followers' song message (its layout in player_wire.h): the song as its source knows it,
// every text whole up to its bound in limits.h.
#pragma once

#include <cstdint>
#include <string>

#include "standin/record/status_record.h"

// The message for `song`: each text cleaned (CleanText: control characters as their pictures)
// and cut between UTF-8 characters to its bound; the file's name is the path's last part by its
// kind's separators, or a stream's whole address. A song that names nothing (no path, title,
// artist or station) is no song, whatever its state.
std::string MakeSongMessage(const KnownSong& song);
// Writes `song`'s head (its state, position, length and rate, at their places in player_wire.h)
// over that of `message`, one MakeSongMessage made of a song of the same texts: the message then
// is the one MakeSongMessage makes of `song`.
void PutSongHead(std::string& message, const KnownSong& song);
// Writes the position alone, as PutSongHead does.
void PutSongPosition(std::string& message, std::int64_t positionMs);
