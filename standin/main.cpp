// wavo-standin: a stand-in audio player that serves the player's control pipe with a song given
// on the command line, with a file's bytes as they are, or with what MPD or an MPRIS player plays.
#include <cstdio>
#include <exception>
#include <string>

#include "player_wire.h"
#include "standin/messages.h"
#include "standin/options.h"
#include "standin/pipe_folder.h"
#include "standin/player_socket.h"
#include "standin/readiness.h"
#include "standin/serving_loop.h"
#include "standin/source_choice.h"
#include "standin/standard_handles.h"
#include "standin/standin_failure.h"

namespace {

void Print(const std::string& text, const char* what) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        throw StandinFailure{ExitHelpUnwritten,
                             SystemError(std::string("cannot write the ") + what)};
}

int Serve(int argc, char** argv) {
    const StandinOptions options = ParseOptions(argc, argv);
    if (options.help || options.version) {
        Print(options.help ? UsageText() : VersionText(), options.help ? "help" : "version");
        return 0;
    }
    // Taken before the source starts and before the socket exists, so that a stop signal always
    // reaches the start's wait or the serving loop and never leaves the socket behind.
    const OwnedFd stopSignals = TakeStopSignals();
    Source source = SourceFromOptions(options);
    PreparePipeFolder();
    // The lock first, so that a second player is refused at once; the socket once the source has
    // its first picture, so that the first request finds the song (a tool that asks before finds
    // no player, as before the stand-in started).
    PlayerSocket socket = LockPlayerPipe(PlayerPipePath);
    if (!AwaitFirstPicture(source, stopSignals.get()))
        return 0;
    ListenOnPlayerPipe(socket);
    PipeWatch pipe = WatchPipe(socket);
    SayReady();
    ServeUntilStopped(socket, pipe, stopSignals.get(), source);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    KeepStandardHandlesOpen();
    KeepStderrFromWaiting();
    int status = 0;
    try {
        status = Serve(argc, argv);
    } catch (const StandinFailure& failure) {
        SayOnStderr(failure.message);
        status = failure.status;
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
        status = ExitCannotServe;
    }
    SayRepeatsLeft();
    return status;
}
