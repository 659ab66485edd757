// What the stand-in knows of MPD between its news: the song and the elapsed time as MPD last told
// them, and when; each request is answered from it at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/steady_time.h"
#include "standin/record/clock_text.h"
#include "standin/record/status_record.h"

// The player's name in the song message.
inline constexpr char MpdPlayerName[] = "mpd";

struct mpd_song;
struct mpd_status;

struct MpdPicture {
    bool playing = false;       // else paused, or playing nothing (an empty path)
    KnownSong known;            // its position text aside
    std::int64_t elapsedMs = 0; // as MPD told it
    std::int64_t lengthMs = 0;  // 0 when MPD knows none, as for a stream
    SteadyTime heardAt{};       // when MPD told it
};

// The song as MPD tells it: its file's URI as the path (a Linux path, or a stream's URL), its
// Title, Artist and Name (a stream's station) tags, its length ("0:00" when MPD knows none, as
// for a stream) and the elapsed time. Stopped, or no song: a known song with an empty path, which
// the tool prints as the idle line.
KnownSong KnownSongOfMpd(const mpd_status& status, const mpd_song* song);
// The picture of what MPD told at `heardAt`.
MpdPicture PictureOfPlayer(const mpd_status& status, const mpd_song* song, SteadyTime heardAt);
// The known song at `now`: while MPD plays, the elapsed time it told advanced by the time since,
// never past the song's length.
KnownSong KnownSongAt(const MpdPicture& picture, SteadyTime now);
// Its position at `now` in whole seconds, as KnownSongAt has it, in ms.
std::int64_t PositionMsAt(const MpdPicture& picture, SteadyTime now);
// Its position's text at `now`, written into `text` while MPD plays, else the picture's own.
std::string_view PositionTextInto(const MpdPicture& picture, SteadyTime now,
                                  char (&text)[ClockTextRoom]);
// When the known song next changes by the clock alone: the next whole second of the elapsed time
// while MPD plays; nothing while it pauses or plays nothing.
std::optional<SteadyTime> NextChangeAt(const MpdPicture& picture, SteadyTime now);
// A picture MPD gave when asked again with no news (a re-read), beside the one before it at `now`:
// of the same song still playing, an elapsed time just behind the running estimate is taken no
// lower than the start of the second the estimate shows (RereadPosition), so that no shown second
// steps back for the answer's delay. Any other picture stands as MPD told it.
void TakeReread(MpdPicture& reread, const MpdPicture& before, SteadyTime now);
