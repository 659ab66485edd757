#include "follow/follow_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/backoff.h"
#include "base/event_loop.h"
#include "base/exit_status.h"
#include "base/said_once.h"
#include "base/standard_handles.h"
#include "base/stderr_lines.h"
#include "base/steady_time.h"
#include "base/stop_signals.h"
#include "follow/follow_limits.h"
#include "follow/line_output.h"
#include "follow/socket_watch.h"
#include "follow/song_output.h"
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
    // Its registrations with the loop.
    LoopWatch stop;
    LoopWatch player;
    LoopWatch output;
    LoopTimer wake;
    bool stopped = false;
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
    // The song's own lines are made from the song message, the tool's from the record.
    const bool song = state.lines.songLines != nullptr;
    if (opened == NO_ERROR &&
        DosWrite(state.connection, song ? SongRequestBytes : FollowRequestBytes,
                 static_cast<ULONG>(song ? SongRequestSize : FollowRequestSize),
                 &sent) == NO_ERROR) {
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

// One record, read into the tool's own buffer as the tool's read leaves it: the rest zero. Or
// one song message, whole (its size told even when it is longer than the room, which is none).
void TakeRecord(FollowState& state, short events) {
    ShownSong* song = state.lines.songLines;
    if (!song)
        std::memset(&statusBuffer, 0, sizeof statusBuffer);
    const ssize_t got = song ? recv(static_cast<int>(state.connection), song->message,
                                    sizeof song->message, MSG_DONTWAIT | MSG_TRUNC)
                             : recv(static_cast<int>(state.connection), &statusBuffer,
                                    sizeof statusBuffer, MSG_DONTWAIT);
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
    if (song)
        ShowSongMessage(*song, state.lines, static_cast<std::size_t>(got), SteadyClock::now());
    else
        ShowRecord(state.lines);
}

// A scrolling text's next step, while connected.
std::optional<SteadyTime> NextStep(const FollowState& state) {
    if (state.connection == 0 || !state.lines.songLines)
        return std::nullopt;
    return state.lines.songLines->nextStep;
}

// When the loop must wake though nothing is ready: the first record's bound, or a retry's time.
std::optional<SteadyTime> NextWake(const FollowState& state) {
    if (state.connection != 0 && !state.heardRecord && !state.silenceShown)
        return state.firstRecordDue;
    if (state.connection == 0 && state.retry != Retry::None)
        return state.retryAt;
    return NextStep(state);
}

void TakeTimeout(FollowState& state) {
    const SteadyTime now = SteadyClock::now();
    const std::optional<SteadyTime> step = NextStep(state);
    if (step && now >= *step)
        TakeScrollStep(*state.lines.songLines, state.lines, now);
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

// The loop's registrations follow what changed in a handler: the descriptor the player is heard
// on (its connection, or the folders' watch while there is none), whether a line waits for room
// on standard output, and the timer.
void FollowChanges(FollowState& state) {
    if (state.connection == 0 && state.watch.watch < 0 && state.retry == Retry::None)
        ScheduleRetry(state, Retry::Busy); // the folders cannot be watched: ask later
    const bool connected = state.connection != 0;
    state.player.descriptor = connected ? static_cast<int>(state.connection) : state.watch.inotify;
    state.player.events = static_cast<short>(connected ? POLLIN | POLLRDHUP : POLLIN);
    state.output.events = static_cast<short>(LineWaits(state.lines) ? POLLOUT : 0);
    state.wake.due = NextWake(state);
}

void TakePlayerEvents(FollowState& state, short events) {
    if (state.connection != 0)
        TakeRecord(state, events);
    else if (TakeSocketWatchEvents(state.watch)) {
        state.retryPause.Succeeded();
        state.retry = Retry::None;
        TryConnect(state);
    }
}

void TakeOutputEvents(FollowState& state, short events) {
    if (events & POLLOUT)
        WriteWaitingLines(state.lines);
    // POLLERR: a pipe's reader gone; POLLHUP: a socket's. A line that waits fails as it would;
    // with none, the process ends as the next one's write would.
    if (events & (POLLERR | POLLHUP)) {
        WriteWaitingLines(state.lines);
        EndForGoneReader();
    }
}

// The follower's parts of the loop, registered once for the process's life: the stop signals,
// the player (heard on its connection or the folders' watch), standard output and the timer.
void RegisterParts(EventLoop& loop, FollowState& state) {
    state.stop.descriptor = state.stopSignals.get();
    state.stop.events = POLLIN;
    state.stop.onReady = [&state](short, SteadyTime) { state.stopped = true; };
    state.player.onReady = [&state](short events, SteadyTime) {
        TakePlayerEvents(state, events);
        FollowChanges(state);
    };
    // Standard output is watched for its reader's going, and for room while a line waits: a bar
    // that goes away without ending its module would else leave the follower holding a place on
    // the player until the next line. A handle 1 closed from the start fails at the first line.
    state.output.descriptor = fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO;
    state.output.onReady = [&state](short events, SteadyTime) {
        TakeOutputEvents(state, events);
        FollowChanges(state);
    };
    state.wake.onDue = [&state](SteadyTime) {
        TakeTimeout(state);
        FollowChanges(state);
    };
    Register(loop, state.stop);
    Register(loop, state.output);
    Register(loop, state.player);
    Register(loop, state.wake);
}

} // namespace

int FollowPlayer(const FollowOptions& options) {
    static FollowState state; // one, for the process's life: its buffers are never on the heap
    state.lines.idleText = options.idleText ? options.idleText : IdleLineText;
    static ShownSong song; // its buffers too
    if (options.songLine) {
        song.form = &options.form;
        song.stepPause = std::chrono::milliseconds(options.scrollStepMs);
        state.lines.songLines = &song;
    }
    state.stopSignals = TakeStopSignals();
    if (!state.stopSignals || !OpenSocketWatch(state.watch)) {
        char line[256];
        std::snprintf(line, sizeof line, "cannot watch for signals or for the pipe: %s",
                      std::strerror(errno));
        WriteStderrLine(line);
        return ExitCannotServe;
    }
    KeepOutputFromWaiting();
    KeepFromWaiting(STDERR_FILENO);
    static EventLoop loop;
    RegisterParts(loop, state);
    LookForPlayer(state);
    FollowChanges(state);
    while (!state.stopped) {
        if (!TurnLoop(loop, &state.stopped)) {
            SayWithReason(state.unwatchable, "cannot wait for", state.watch.socketPath);
            return ExitCannotServe;
        }
    }
    return 0;
}
