// A status record read back as the song it tells, for a source that has only a record's bytes
// (the --record file): its texts up to their NULs, its times from their clock texts.
#pragma once

#include <string_view>

#include "standin/record/status_record.h"

// The song of a record of exactly PlayerRecordSize bytes, as playing: the path field as the path
// (its parts separated by backslashes), the tags as title and artist, "0:00" as no length. Bytes
// of another size are no song (a KnownSong of nothing).
KnownSong KnownSongOfRecord(std::string_view record);
