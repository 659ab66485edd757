// wavo-standin: a stand-in audio player that serves the player's control pipe with a song given
// on the command line, with a file's bytes as they are, or with what MPD or an MPRIS player plays.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/option_table.h"
#include "base/standard_handles.h"
#include "base/standin_failure.h"
#include "base/stderr_lines.h"
#include "base/stop_signals.h"
#include "platform/pipe_names.h"
#include "player_wire.h"
#include "standin/program/background.h"
#include "standin/program/options.h"
#include "standin/program/readiness.h"
#include "standin/program/source_choice.h"
#include "standin/program/standard_handles.h"
#include "standin/serving/pipe_folder.h"
#include "standin/serving/player_socket.h"
#include "standin/serving/serving_loop.h"

namespace {

// Standard output closed when the stand-in started, before it was opened on /dev/null: the help
// or the version cannot be written there.
bool outputClosed = false;

// This build's pipes' folder, as --help shows it.
std::string PipeFolder() {
    char folder[PipeSocketPathSize];
    return PipeFolderShown(PipeFolderPath(folder) ? folder : nullptr);
}

void Print(const std::string& text, const char* what) {
    if (const std::string failed = WriteHelp(text, what, outputClosed); !failed.empty())
        throw StandinFailure{ExitHelpUnwritten, failed};
}

// Serves the pipe with the source the options chose until a stop signal comes.
void Serve(const StandinOptions& options) {
    // Taken before the source starts and before the socket exists, so that a stop signal always
    // reaches the start's wait or the serving loop and never leaves the socket behind.
    const OwnedFd stopSignals = TakeStopSignals();
    if (!stopSignals)
        throw CannotServe(SystemError("cannot watch signals"));
    // Replies go with MSG_NOSIGNAL; a write to a stderr whose reader has gone would still end the
    // player with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the source starts: a connection to a bus is not the child's to use after a fork.
    OwnedFd waitingParent;
    if (options.background)
        waitingParent = GoIntoBackground(stopSignals.get());
    Source source = SourceFromOptions(options);
    PreparePipeFolder();
    // The lock first, so that a second player is refused at once; the socket once the source has
    // its first picture, so that the first request finds the song (a tool that asks before finds
    // no player, as before the stand-in started).
    PlayerSocket socket = LockPlayerPipe(PlayerPipePath);
    if (!AwaitFirstPicture(source, stopSignals.get()))
        return;
    PipeWatch pipe = WatchPipe(socket, [&waitingParent] {
        SayReady();
        SayServing(waitingParent);
    });
    ServePipeFirst(pipe, socket);
    ServeUntilStopped(socket, pipe, stopSignals.get(), source);
}

// What the command line asks for: the help, the version, or serving.
int Run(int argc, char** argv) {
    const StandinOptions options = ParseOptions(argc, argv);
    if (options.help)
        Print(UsageText(PipeFolder()), "help");
    else if (options.version)
        Print(VersionText(), "version");
    else
        Serve(options);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    NameStderrLines("wavo-standin");
    outputClosed = fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    KeepStandardHandlesOpen();
    KeepFromWaiting(STDERR_FILENO);
    int status = 0;
    try {
        status = Run(argc, argv);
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
