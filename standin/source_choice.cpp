#include "standin/source_choice.h"

#include <memory>
#include <utility>

#include "standin/messages.h"
#ifdef STANDIN_WITH_MPD
#include "standin/mpd_password.h"
#include "standin/mpd_bridge.h"
#endif
#ifdef STANDIN_WITH_MPRIS
#include "standin/mpris_source.h"
#endif
#include "standin/record_source.h"
#include "standin/song_source.h"
#include "standin/standin_failure.h"
#include "standin/worker_source.h"

namespace {

#ifdef STANDIN_WITH_MPD
ReplyMaker MpdMaker(const StandinOptions& options) {
    auto bridge = std::make_shared<MpdBridge>();
    bridge->address = *options.mpd;
    bridge->warn = SayOnStderr;
    if (options.mpdPasswordFile) {
        MpdPassword password = ReadMpdPassword(*options.mpdPasswordFile);
        for (const std::string& warning : password.warnings)
            SayOnStderr("warning: " + warning);
        bridge->password = std::move(password.text);
    }
    return [bridge] { return RecordBytes(MpdSongNow(*bridge)); };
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
        return SourceOnWorker(MpdMaker(options));
#else
        throw BadUsage("--mpd: this wavo-standin was built without libmpdclient");
#endif
    }
    if (options.mpris) {
#ifdef STANDIN_WITH_MPRIS
        // The bus connection is made at the first request, on the thread that serves requests.
        auto mpris = std::make_shared<MprisSource>();
        mpris->names = *options.mpris;
        mpris->warn = SayOnStderr;
        return SourceOnWorker([mpris] { return RecordBytes(MprisSongNow(*mpris)); });
#else
        throw BadUsage("--mpris: this wavo-standin was built without sdbus-c++");
#endif
    }
    if (options.recordFile)
        return SourceOfRecord(ReadRecordFile(*options.recordFile));
    return SongFromOptions(options);
}
