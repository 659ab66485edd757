#include "standin/program/source_choice.h"

#include <utility>

#include "base/stderr_lines.h"
#ifdef NOWPLAYING_MPD
#include "standin/sources/mpd/mpd_password.h"
#include "standin/sources/mpd/mpd_source.h"
#endif
#ifdef NOWPLAYING_MPRIS
#include "standin/sources/mpris/mpris_source.h"
#endif
#include "base/standin_failure.h"
#include "standin/sources/fixed_reply_source.h"
#include "standin/sources/song_source.h"

namespace {

#ifdef NOWPLAYING_MPD
// The password file is read before MPD's place is found: a refusal of the file comes first.
Source MpdFromOptions(const StandinOptions& options) {
    std::optional<std::string> password;
    if (options.mpdPasswordFile) {
        MpdPassword read = ReadMpdPassword(*options.mpdPasswordFile);
        for (const std::string& warning : read.warnings)
            SayOnStderr("warning: " + warning);
        password = std::move(read.text);
    }
    MpdPlace place = FindMpd(*options.mpd);
    // The password file wins; the password found along with MPD's place is used only without one.
    // It is copied here because place is moved away in the next step.
    if (!password)
        password = place.password;
    return MpdSource({std::move(place), std::move(password), SayOnStderr});
}
#endif

Source SongFromOptions(const StandinOptions& options) {
    // The source keeps the time of its making beside the song's options.
    const SongSource song{options.song, SteadyClock::now()};
    // This record is made only for its list of cuts, so that the warnings come at the start and
    // not with the requests.
    for (const std::string& warning : MakeStatusRecord(KnownSongAt(song.song, {})).cuts)
        SayOnStderr("warning: " + warning);
    return SourceOfSong(song);
}

} // namespace

Source SourceFromOptions(const StandinOptions& options) {
    if (options.mpd) {
#ifdef NOWPLAYING_MPD
        return MpdFromOptions(options);
#else
        throw BadUsage("--mpd: this wavo-standin was built without libmpdclient");
#endif
    }
    if (options.mpris) {
#ifdef NOWPLAYING_MPRIS
        return MprisSource({{*options.mpris, options.mprisIgnore}, SayOnStderr});
#else
        throw BadUsage("--mpris: this wavo-standin was built without sd-bus (libsystemd)");
#endif
    }
    if (options.fixedReplyFile)
        return SourceOfFixedReply(ReadFixedReply(*options.fixedReplyFile));
    return SongFromOptions(options);
}
