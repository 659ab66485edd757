#include "follow/follow_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/backoff.h"
#include "base/exit_status.h"
#include "base/said_once.h"
#include "base/standard_handles.h"
#include "base/stderr_lines.h"
#include "base/steady_time.h"
#include "base/stop_signals.h"
#include "follow/follow_limits.h"
#include "follow/line_output.h"
#include "follow/pipe_watch.h"
#include "platform/os2.h"
#include "query/line_texts.h"
#include "query/player_exchange.h"

namespace {

// How the next try to connect is due when no event of the folder calls it.
enum class Retry {
    None,    // only when the folder tells
    Refused, // a socket that refuses: just bound, or a dead player's
    Busy,    // a player that is full, or a folder that cannot be watched
};

struct Follower {
    LineOutput lines;
    PipeWatch watch;
    OwnedFd stopSignals;
    HFILE connection = 0;      // 0: none
    bool heardRecord = false;  // the connection gave a record
    bool silenceShown = false; // the first record's bound passed and the idle line was shown
    SteadyTime firstRecordDue{};
    SteadyTime connectedAt{};
    Retry retry = Retry::None;
    Backoff retryPause{FirstRetryPause, MostBusyRetryPause};
    SteadyTime retryAt{};
    SaidOnce noPlayer;
    SaidOnce stranger;
    SaidOnce unwatchable;
};

void SayWithReason(SaidOnce& once, const char* what, const char* path) {
    char line[512];
    if (!once.Due())
        return;
    std::snprintf(line, sizeof line, "%s %s: %s", what, path, std::strerror(errno));
    WriteStderrLine(line);
}

// Each try that needs another is a pause longer than the one before, up to MostBusyRetryPause;
// a record heard, or the folder telling of the socket, starts the pauses again from the first.
void ScheduleRetry(Follower& follower, Retry retry) {
    // A socket that refuses for that long is a dead player's: the folder tells when it changes.
    if (retry == Retry::Refused && follower.retryPause.pause > MostRefusedRetryPause &&
        follower.watch.watch >= 0) {
        follower.retry = Retry::None;
        return;
    }
    follower.retry = retry;
    follower.retryAt = SteadyClock::now() + follower.retryPause.Failed();
}

bool SocketFileExists(const Follower& follower) {
    struct stat status {};
    return lstat(follower.watch.socketPath, &status) == 0;
}

void SayNoPlayer(Follower& follower) {
    if (!follower.noPlayer.Due())
        return;
    char line[512];
    std::snprintf(line, sizeof line, "no player serves the pipe %s (%s); waiting for one",
                  PlayerPipePath, follower.watch.socketPath);
    WriteStderrLine(line);
}

// Connects and sends the follow request; on failure shows the idle line and says why once.
void TryConnect(Follower& follower) {
    const APIRET opened = OpenPlayerPipe();
    follower.connection = pipeHandle;
    ULONG sent = 0;
    if (opened == NO_ERROR &&
        DosWrite(follower.connection, FollowRequestBytes, FollowRequestSize, &sent) == NO_ERROR) {
        DisarmPipeWatch(follower.watch);
        follower.heardRecord = false;
        follower.silenceShown = false;
        follower.connectedAt = SteadyClock::now();
        follower.firstRecordDue = follower.connectedAt + FirstRecordBound;
        follower.retry = Retry::None;
        return;
    }
    if (opened == NO_ERROR) { // it hung up before taking the request
        DosClose(follower.connection);
        ScheduleRetry(follower, Retry::Busy);
    } else if (opened == ERROR_ACCESS_DENIED) {
        if (follower.stranger.Due())
            WriteStderrLine("the pipe is served by another user; waiting for one of this user's "
                            "own");
    } else if (opened == ERROR_PIPE_BUSY) {
        ScheduleRetry(follower, Retry::Busy);
    } else {
        SayNoPlayer(follower);
        if (SocketFileExists(follower))
            ScheduleRetry(follower, Retry::Refused);
        else
            follower.retry = Retry::None;
    }
    follower.connection = 0;
    ShowIdle(follower.lines);
}

// With no connection: the folder watched first, so that a socket made after the look is told.
void LookForPlayer(Follower& follower) {
    if (!ArmPipeWatch(follower.watch)) {
        SayWithReason(follower.unwatchable, "cannot watch the pipe's folders for",
                      follower.watch.socketPath);
    } else {
        follower.unwatchable.Mended();
    }
    TryConnect(follower);
}

void LoseConnection(Follower& follower) {
    DosClose(follower.connection);
    follower.connection = 0;
    ShowIdle(follower.lines);
    // A player that served a while and stopped: look at once, for one already there again.
    if (follower.heardRecord && SteadyClock::now() - follower.connectedAt >= ShortestServing) {
        follower.retry = Retry::None;
        follower.retryPause.Succeeded();
        LookForPlayer(follower);
        return;
    }
    // It hung up at once, with a record or none: it turns followers away. Asked again later.
    if (!ArmPipeWatch(follower.watch))
        SayWithReason(follower.unwatchable, "cannot watch the pipe's folders for",
                      follower.watch.socketPath);
    ScheduleRetry(follower, Retry::Busy);
}

// One record, read into the tool's own buffer as the tool's read leaves it: the rest zero.
void TakeRecord(Follower& follower, short events) {
    std::memset(&statusBuffer, 0, sizeof statusBuffer);
    const ssize_t got = recv(static_cast<int>(follower.connection), &statusBuffer,
                             sizeof statusBuffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A read of 0 is an empty message, unless the player has hung up.
    if (got < 0 || (got == 0 && (events & (POLLHUP | POLLRDHUP)))) {
        LoseConnection(follower);
        return;
    }
    follower.heardRecord = true;
    follower.noPlayer.Mended();
    follower.stranger.Mended();
    ShowRecord(follower.lines);
}

// When the loop must wake though nothing is ready: the first record's bound, or a retry's time.
std::optional<SteadyTime> NextWake(const Follower& follower) {
    if (follower.connection != 0 && !follower.heardRecord && !follower.silenceShown)
        return follower.firstRecordDue;
    if (follower.connection == 0 && follower.retry != Retry::None)
        return follower.retryAt;
    return std::nullopt;
}

void TakeTimeout(Follower& follower) {
    const SteadyTime now = SteadyClock::now();
    if (follower.connection != 0) {
        if (!follower.heardRecord && !follower.silenceShown && now >= follower.firstRecordDue) {
            follower.silenceShown = true; // as the tool shows a player that does not answer
            ShowIdle(follower.lines);
        }
    } else if (follower.retry != Retry::None && now >= follower.retryAt) {
        if (follower.watch.watch < 0)
            LookForPlayer(follower);
        else
            TryConnect(follower);
    }
}

} // namespace

int FollowPlayer(const FollowOptions& options) {
    static Follower follower; // one, for the process's life: its buffers are never on the heap
    follower.lines.idleText = options.idleText ? options.idleText : IdleLineText;
    follower.stopSignals = TakeStopSignals();
    if (!follower.stopSignals || !OpenPipeWatch(follower.watch)) {
        char line[256];
        std::snprintf(line, sizeof line, "cannot watch for signals or for the pipe: %s",
                      std::strerror(errno));
        WriteStderrLine(line);
        return ExitCannotServe;
    }
    // Standard output is watched for its reader's going, and for room while a line waits: a bar
    // that goes away without ending its module would else leave the follower holding a place on
    // the player until the next line. A handle 1 closed from the start fails at the first line.
    const int output = fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO;
    KeepOutputFromWaiting();
    KeepFromWaiting(STDERR_FILENO);
    LookForPlayer(follower);
    for (;;) {
        if (follower.connection == 0 && follower.watch.watch < 0 && follower.retry == Retry::None)
            ScheduleRetry(follower, Retry::Busy); // the folders cannot be watched: ask later
        const bool connected = follower.connection != 0;
        pollfd waited[3] = {
            {follower.stopSignals.get(), POLLIN, 0},
            {connected ? static_cast<int>(follower.connection) : follower.watch.inotify,
             static_cast<short>(connected ? POLLIN | POLLRDHUP : POLLIN), 0},
            {output, static_cast<short>(LineWaits(follower.lines) ? POLLOUT : 0), 0}};
        const int ready = poll(waited, 3, PollTimeout(NextWake(follower), SteadyClock::now()));
        if (ready < 0 && errno != EINTR) {
            SayWithReason(follower.unwatchable, "cannot wait for", follower.watch.socketPath);
            return ExitCannotServe;
        }
        if (waited[0].revents != 0)
            return 0;
        if (waited[2].revents & POLLOUT)
            WriteWaitingLines(follower.lines);
        // POLLERR: a pipe's reader gone; POLLHUP: a socket's. A line that waits fails as it
        // would; with none, the process ends as the next one's write would.
        if (waited[2].revents & (POLLERR | POLLHUP)) {
            WriteWaitingLines(follower.lines);
            EndForGoneReader();
        }
        if (waited[1].revents == 0) // a time-out, or room for a line: a wake may be due
            TakeTimeout(follower);
        else if (connected)
            TakeRecord(follower, waited[1].revents);
        else if (TakePipeWatchEvents(follower.watch)) {
            follower.retryPause.Succeeded();
            follower.retry = Retry::None;
            TryConnect(follower);
        }
    }
}
