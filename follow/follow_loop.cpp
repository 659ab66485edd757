#include "follow/follow_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "follow/follow_limits.h"
#include "follow/line_output.h"
#include "follow/pipe_watch.h"
#include "follow/stderr_line.h"
#include "platform/os2.h"
#include "query/player_exchange.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How the next try to connect is due when no event of the folder calls it.
enum class Retry {
    None,    // only when the folder tells
    Refused, // a socket that refuses: just bound, or a dead player's
    Busy,    // a player that is full, or a folder that cannot be watched
};

struct Follower {
    ShownLines lines;
    PipeWatch watch;
    int stopSignals = -1;
    HFILE connection = 0;      // 0: none
    bool heardRecord = false;  // the connection gave a record
    bool silenceShown = false; // the first record's bound passed and the idle line was shown
    Clock::time_point firstRecordDue{};
    Clock::time_point connectedAt{};
    Retry retry = Retry::None;
    milliseconds retryPause = FirstRetryPause;
    Clock::time_point retryAt{};
    SaidOnce noPlayer;
    SaidOnce stranger;
    SaidOnce unwatchable;
};

int AboveStandardHandles(int descriptor) {
    if (descriptor < 0 || descriptor > 2)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    close(descriptor);
    return moved;
}

// Blocks the stop signals and gives the descriptor that tells them, so that a stop is a clean
// one whatever the loop does.
int TakeStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0)
        return -1;
    return AboveStandardHandles(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
}

void SayWithReason(SaidOnce& once, const char* what, const char* path) {
    char line[512];
    std::snprintf(line, sizeof line, "%s %s: %s", what, path, std::strerror(errno));
    once.Say(line);
}

// Each try that needs another is a pause longer than the one before, up to MostBusyRetryPause;
// a record heard, or the folder telling of the socket, starts the pauses again from the first.
void ScheduleRetry(Follower& follower, Retry retry) {
    // A socket that refuses for that long is a dead player's: the folder tells when it changes.
    if (retry == Retry::Refused && follower.retryPause > MostRefusedRetryPause &&
        follower.watch.watch >= 0) {
        follower.retry = Retry::None;
        return;
    }
    follower.retry = retry;
    follower.retryAt = Clock::now() + follower.retryPause;
    follower.retryPause = std::min(follower.retryPause * 2, MostBusyRetryPause);
}

bool SocketFileExists(const Follower& follower) {
    struct stat status {};
    return lstat(follower.watch.socketPath, &status) == 0;
}

void SayNoPlayer(Follower& follower) {
    char line[512];
    std::snprintf(line, sizeof line, "no player serves the pipe %s (%s); waiting for one",
                  PlayerPipePath, follower.watch.socketPath);
    follower.noPlayer.Say(line);
}

// Connects and sends the follow request; on failure shows the idle line and says why once.
void TryConnect(Follower& follower) {
    ULONG action = 0;
    const APIRET opened = DosOpen(PlayerPipePath, &follower.connection, &action, 0, 0,
                                  OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                                  OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr);
    ULONG sent = 0;
    if (opened == NO_ERROR &&
        DosWrite(follower.connection, FollowRequestBytes, FollowRequestSize, &sent) == NO_ERROR) {
        DisarmPipeWatch(follower.watch);
        follower.heardRecord = false;
        follower.silenceShown = false;
        follower.connectedAt = Clock::now();
        follower.firstRecordDue = follower.connectedAt + FirstRecordBound;
        follower.retry = Retry::None;
        return;
    }
    if (opened == NO_ERROR) { // it hung up before taking the request
        DosClose(follower.connection);
        ScheduleRetry(follower, Retry::Busy);
    } else if (opened == ERROR_ACCESS_DENIED) {
        follower.stranger.Say("the pipe is served by another user; waiting for one of this "
                              "user's own");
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
    if (follower.heardRecord && Clock::now() - follower.connectedAt >= ShortestServing) {
        follower.retry = Retry::None;
        follower.retryPause = FirstRetryPause;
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

int TimeoutMs(const Follower& follower) {
    Clock::time_point due{};
    if (follower.connection != 0 && !follower.heardRecord && !follower.silenceShown)
        due = follower.firstRecordDue;
    else if (follower.connection == 0 && follower.retry != Retry::None)
        due = follower.retryAt;
    else
        return -1;
    const auto left = std::chrono::ceil<milliseconds>(due - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void TakeTimeout(Follower& follower) {
    const Clock::time_point now = Clock::now();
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
    follower.lines.idleText = options.idleText ? options.idleText : ToolIdleText;
    follower.stopSignals = TakeStopSignals();
    if (follower.stopSignals < 0 || !OpenPipeWatch(follower.watch)) {
        char line[256];
        std::snprintf(line, sizeof line, "cannot watch for signals or for the pipe: %s",
                      std::strerror(errno));
        SayOnStderr(line);
        return 1;
    }
    // Standard output is watched for its reader's going only (no event asked for): a bar that
    // goes away without ending its module would else leave the follower holding a place on the
    // player until the next line. A handle 1 closed from the start fails at the first line.
    const int output = fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO;
    LookForPlayer(follower);
    for (;;) {
        if (follower.connection == 0 && follower.watch.watch < 0 && follower.retry == Retry::None)
            ScheduleRetry(follower, Retry::Busy); // the folders cannot be watched: ask later
        const bool connected = follower.connection != 0;
        pollfd waited[3] = {
            {follower.stopSignals, POLLIN, 0},
            {connected ? static_cast<int>(follower.connection) : follower.watch.inotify,
             static_cast<short>(connected ? POLLIN | POLLRDHUP : POLLIN), 0},
            {output, 0, 0}};
        const int ready = poll(waited, 3, TimeoutMs(follower));
        if (ready < 0 && errno != EINTR) {
            SayWithReason(follower.unwatchable, "cannot wait for", follower.watch.socketPath);
            return 1;
        }
        if (waited[0].revents != 0)
            return 0;
        if (waited[2].revents != 0) // POLLERR: a pipe's reader gone; POLLHUP: a socket's
            EndForGoneReader();
        if (ready <= 0)
            TakeTimeout(follower);
        else if (connected)
            TakeRecord(follower, waited[1].revents);
        else if (TakePipeWatchEvents(follower.watch)) {
            follower.retryPause = FirstRetryPause;
            follower.retry = Retry::None;
            TryConnect(follower);
        }
    }
}
