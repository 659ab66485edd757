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
#include "follow/socket_watch.h"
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

struct FollowState {
    LineOutput lines;
    SocketWatch watch;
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
void ScheduleRetry(FollowState& state, Retry retry) {
    // A socket that refuses for that long is a dead player's: the folder tells when it changes.
    if (retry == Retry::Refused && state.retryPause.pause > MostRefusedRetryPause &&
        state.watch.watch >= 0) {
        state.retry = Retry::None;
        return;
    }
    state.retry = retry;
    state.retryAt = SteadyClock::now() + state.retryPause.Failed();
}

bool SocketFileExists(const FollowState& state) {
    struct stat status {};
    return lstat(state.watch.socketPath, &status) == 0;
}

void SayNoPlayer(FollowState& state) {
    if (!state.noPlayer.Due())
        return;
    char line[512];
    std::snprintf(line, sizeof line, "no player serves the pipe %s (%s); waiting for one",
                  PlayerPipePath, state.watch.socketPath);
    WriteStderrLine(line);
}

// Connects and sends the follow request; on failure shows the idle line and says why once.
void TryConnect(FollowState& state) {
    const APIRET opened = OpenPlayerPipe();
    state.connection = pipeHandle;
    ULONG sent = 0;
    if (opened == NO_ERROR &&
        DosWrite(state.connection, FollowRequestBytes, FollowRequestSize, &sent) == NO_ERROR) {
        DisarmSocketWatch(state.watch);
        state.heardRecord = false;
        state.silenceShown = false;
        state.connectedAt = SteadyClock::now();
        state.firstRecordDue = state.connectedAt + FirstRecordBound;
        state.retry = Retry::None;
        return;
    }
    if (opened == NO_ERROR) { // it hung up before taking the request
        DosClose(state.connection);
        ScheduleRetry(state, Retry::Busy);
    } else if (opened == ERROR_ACCESS_DENIED) {
        if (state.stranger.Due())
            WriteStderrLine("the pipe is served by another user; waiting for one of this user's "
                            "own");
    } else if (opened == ERROR_PIPE_BUSY) {
        ScheduleRetry(state, Retry::Busy);
    } else {
        SayNoPlayer(state);
        if (SocketFileExists(state))
            ScheduleRetry(state, Retry::Refused);
        else
            state.retry = Retry::None;
    }
    state.connection = 0;
    ShowIdle(state.lines);
}

// With no connection: the folder watched first, so that a socket made after the look is told.
void LookForPlayer(FollowState& state) {
    if (!ArmSocketWatch(state.watch)) {
        SayWithReason(state.unwatchable, "cannot watch the pipe's folders for",
                      state.watch.socketPath);
    } else {
        state.unwatchable.Mended();
    }
    TryConnect(state);
}

void LoseConnection(FollowState& state) {
    DosClose(state.connection);
    state.connection = 0;
    ShowIdle(state.lines);
    // A player that served a while and stopped: look at once, for one already there again.
    if (state.heardRecord && SteadyClock::now() - state.connectedAt >= ShortestServing) {
        state.retry = Retry::None;
        state.retryPause.Succeeded();
        LookForPlayer(state);
        return;
    }
    // It hung up at once, with a record or none: it turns followers away. Asked again later.
    if (!ArmSocketWatch(state.watch))
        SayWithReason(state.unwatchable, "cannot watch the pipe's folders for",
                      state.watch.socketPath);
    ScheduleRetry(state, Retry::Busy);
}

// One record, read into the tool's own buffer as the tool's read leaves it: the rest zero.
void TakeRecord(FollowState& state, short events) {
    std::memset(&statusBuffer, 0, sizeof statusBuffer);
    const ssize_t got =
        recv(static_cast<int>(state.connection), &statusBuffer, sizeof statusBuffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A read of 0 is an empty message, unless the player has hung up.
    if (got < 0 || (got == 0 && (events & (POLLHUP | POLLRDHUP)))) {
        LoseConnection(state);
        return;
    }
    state.heardRecord = true;
    state.noPlayer.Mended();
    state.stranger.Mended();
    ShowRecord(state.lines);
}

// When the loop must wake though nothing is ready: the first record's bound, or a retry's time.
std::optional<SteadyTime> NextWake(const FollowState& state) {
    if (state.connection != 0 && !state.heardRecord && !state.silenceShown)
        return state.firstRecordDue;
    if (state.connection == 0 && state.retry != Retry::None)
        return state.retryAt;
    return std::nullopt;
}

void TakeTimeout(FollowState& state) {
    const SteadyTime now = SteadyClock::now();
    if (state.connection != 0) {
        if (!state.heardRecord && !state.silenceShown && now >= state.firstRecordDue) {
            state.silenceShown = true; // as the tool shows a player that does not answer
            ShowIdle(state.lines);
        }
    } else if (state.retry != Retry::None && now >= state.retryAt) {
        if (state.watch.watch < 0)
            LookForPlayer(state);
        else
            TryConnect(state);
    }
}

} // namespace

int FollowPlayer(const FollowOptions& options) {
    static FollowState state; // one, for the process's life: its buffers are never on the heap
    state.lines.idleText = options.idleText ? options.idleText : IdleLineText;
    state.stopSignals = TakeStopSignals();
    if (!state.stopSignals || !OpenSocketWatch(state.watch)) {
        char line[256];
        std::snprintf(line, sizeof line, "cannot watch for signals or for the pipe: %s",
                      std::strerror(errno));
        WriteStderrLine(line);
        return ExitCannotServe;
    }
    // Standard output is watched for its reader's going, and for room while a line waits: a bar
    // that goes away without ending its module would else leave the state holding a place on
    // the player until the next line. A handle 1 closed from the start fails at the first line.
    const int output = fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO;
    KeepOutputFromWaiting();
    KeepFromWaiting(STDERR_FILENO);
    LookForPlayer(state);
    for (;;) {
        if (state.connection == 0 && state.watch.watch < 0 && state.retry == Retry::None)
            ScheduleRetry(state, Retry::Busy); // the folders cannot be watched: ask later
        const bool connected = state.connection != 0;
        pollfd waited[3] = {{state.stopSignals.get(), POLLIN, 0},
                            {connected ? static_cast<int>(state.connection) : state.watch.inotify,
                             static_cast<short>(connected ? POLLIN | POLLRDHUP : POLLIN), 0},
                            {output, static_cast<short>(LineWaits(state.lines) ? POLLOUT : 0), 0}};
        const int ready = poll(waited, 3, PollTimeout(NextWake(state), SteadyClock::now()));
        if (ready < 0 && errno != EINTR) {
            SayWithReason(state.unwatchable, "cannot wait for", state.watch.socketPath);
            return ExitCannotServe;
        }
        if (waited[0].revents != 0)
            return 0;
        if (waited[2].revents & POLLOUT)
            WriteWaitingLines(state.lines);
        // POLLERR: a pipe's reader gone; POLLHUP: a socket's. A line that waits fails as it
        // would; with none, the process ends as the next one's write would.
        if (waited[2].revents & (POLLERR | POLLHUP)) {
            WriteWaitingLines(state.lines);
            EndForGoneReader();
        }
        if (waited[1].revents == 0) // a time-out, or room for a line: a wake may be due
            TakeTimeout(state);
        else if (connected)
            TakeRecord(state, waited[1].revents);
        else if (TakeSocketWatchEvents(state.watch)) {
            state.retryPause.Succeeded();
            state.retry = Retry::None;
            TryConnect(state);
        }
    }
}
