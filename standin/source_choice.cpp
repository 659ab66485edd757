/*
 * Builds the one source that answers requests, as the command-line options ask. The options are
 * tested in a fixed order and the first one set wins: MPD, then MPRIS players, then a record file,
 * with the options' own song when none of these is given. An option whose library was left out of
 * the build is refused as bad usage rather than passed over.
 */
#include "standin/source_choice.h"

#include <utility>

#include "standin/messages.h"
#ifdef STANDIN_WITH_MPD
#include "standin/mpd_password.h"
#include "standin/mpd_source.h"
#endif
#ifdef STANDIN_WITH_MPRIS
#include "standin/mpris_follower.h"
#endif
#include "standin/record_source.h"
#include "standin/song_source.h"
#include "standin/standin_failure.h"

namespace {

#ifdef STANDIN_WITH_MPD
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
    // A password file wins over the password found with MPD's place, which counts only when no
    // file was given. It is copied here because place is moved from below.
    if (!password)
        password = place.password;
    return MpdSource({std::move(place), std::move(password), SayOnStderr});
}
#endif

Source SongFromOptions(const StandinOptions& options) {
    const SongSource song{options.song, StandinClock::now()};
    for (const std::string& warning : CutWarnings(SongAt(song.song, {})))
        SayOnStderr("warning: " + warning);
    return SourceOfSong(song);
}

} // namespace

Source SourceFromOptions(const StandinOptions& options) {
    if (options.mpd) {
#ifdef STANDIN_WITH_MPD
        return MpdFromOptions(options);
#else
        throw BadUsage("--mpd: this wavo-standin was built without libmpdclient");
#endif
    }
    if (options.mpris) {
#ifdef STANDIN_WITH_MPRIS
        return FollowMprisPlayers({{*options.mpris, options.mprisIgnore}, SayOnStderr});
#else
        throw BadUsage("--mpris: this wavo-standin was built without sd-bus (libsystemd)");
#endif
    }
    if (options.recordFile)
        return SourceOfRecord(ReadRecordFile(*options.recordFile));
    return SongFromOptions(options);
}
