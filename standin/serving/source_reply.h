// The source's reply, as the tools and the followers are sent it.
#pragma once

#include <string_view>

#include "standin/sources/source.h"

// The source's reply at `now` for `asker`, kept until the next; a source that fails outright is
// answered as one that plays nothing, with the failure said on stderr.
std::string_view ReplyNowOrIdle(const Source& source, SteadyTime now, Asker asker);
// The source's song message at `now`, kept until the next, by the same rule: a source that fails
// tells no song.
std::string_view SongNowOrNone(const Source& source, SteadyTime now);
