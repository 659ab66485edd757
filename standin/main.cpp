// wavo-standin: a stand-in audio player that serves the player's control pipe with a song given
// on the command line, with a file's bytes as they are, or with what MPD or an MPRIS player plays.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "query/player_status.h"
#ifdef STANDIN_WITH_MPD
#include "standin/mpd_password.h"
#include "standin/mpd_source.h"
#endif
#ifdef STANDIN_WITH_MPRIS
#include "standin/mpris_source.h"
#endif
#include "standin/options.h"
#include "standin/pipe_folder.h"
#include "standin/player_socket.h"
#include "standin/readiness.h"
#include "standin/refusal.h"
#include "standin/serving_loop.h"
#include "standin/song_source.h"

namespace {

// Messages quote what they were given; a control character in it must not break the one line.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += character;
        }
    }
    return shown;
}

void SayOnStderr(const std::string& line) {
    std::fprintf(stderr, "wavo-standin: %s\n", Printable(line).c_str());
}

void WarnOfCuts(const ReplySource& source) {
    if (source.fixedReply)
        return;
    for (const std::string& warning : CutWarnings(SongAt(source.song, {})))
        SayOnStderr("warning: " + warning);
}

#ifdef STANDIN_WITH_MPD
MpdBridge BridgeFromOptions(const StandinOptions& options) {
    MpdBridge bridge;
    bridge.address = *options.mpd;
    bridge.warn = SayOnStderr;
    if (options.mpdPasswordFile) {
        MpdPassword password = ReadMpdPassword(*options.mpdPasswordFile);
        for (const std::string& warning : password.warnings)
            SayOnStderr("warning: " + warning);
        bridge.password = std::move(password.text);
    }
    return bridge;
}
#endif

ReplyMaker MakerFromOptions(const StandinOptions& options) {
    if (options.mpd) {
#ifdef STANDIN_WITH_MPD
        auto bridge = std::make_shared<MpdBridge>(BridgeFromOptions(options));
        return [bridge] { return RecordBytes(MpdSongNow(*bridge)); };
#else
        throw Refusal{ExitBadUsage, "--mpd: this wavo-standin was built without libmpdclient"};
#endif
    }
    if (options.mpris) {
#ifdef STANDIN_WITH_MPRIS
        // The bus connection is made at the first request, on the thread that serves requests.
        auto mpris = std::make_shared<MprisSource>();
        mpris->names = *options.mpris;
        mpris->warn = SayOnStderr;
        return [mpris] { return RecordBytes(MprisSongNow(*mpris)); };
#else
        throw Refusal{ExitBadUsage, "--mpris: this wavo-standin was built without sdbus-c++"};
#endif
    }
    auto source =
        std::make_shared<const ReplySource>(SourceFromOptions(options, StandinClock::now()));
    WarnOfCuts(*source);
    return [source] { return ReplyFor(*source, StandinClock::now()); };
}

int Serve(int argc, char** argv) {
    const StandinOptions options = ParseOptions(argc, argv);
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : ExitBadUsage;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : ExitBadUsage;
    }
    const ReplyMaker makeReply = MakerFromOptions(options);
    // Taken before the socket exists, so that a stop signal never leaves the socket behind.
    const int stopSignals = TakeStopSignals();
    PreparePipeFolder();
    PlayerSocket socket = ClaimPlayerSocket(PlayerPipePath);
    SayReady();
    try {
        ServeUntilStopped(socket.listener, stopSignals, makeReply);
    } catch (...) {
        ReleasePlayerSocket(socket);
        throw;
    }
    ReleasePlayerSocket(socket);
    close(stopSignals);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Serve(argc, argv);
    } catch (const Refusal& refusal) {
        SayOnStderr(refusal.message);
        return refusal.status;
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
        return ExitCannotServe;
    }
}
