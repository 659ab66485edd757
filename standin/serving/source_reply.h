// The source's reply, as the tools and the followers are sent it.
#pragma once

#include <string>

#include "standin/sources/source.h"

// The source's reply at `now` for `asker`; a source that fails outright is answered as one that
// plays nothing, with the failure said on stderr.
std::string ReplyNowOrIdle(const Source& source, SteadyTime now, Asker asker);
// The source's song message at `now`, by the same rule: a source that fails tells no song.
std::string SongNowOrNone(const Source& source, SteadyTime now);
