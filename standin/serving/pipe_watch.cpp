#include "standin/serving/pipe_watch.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "base/standin_failure.h"
#include "base/stderr_lines.h"
#include "platform/pipe_names.h"
#include "standin/limits.h"
#include "standin/serving/pipe_folder.h"

namespace {

// While served, what may take the socket or the lock from it: an entry of the folder removed or
// renamed, another renamed onto it, the folder itself removed or renamed, or its mode or owner
// changed (which also tells of an entry's, rarely changed in a folder of this user's own).
constexpr std::uint32_t ServedChanges = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;
// While not, also what may make room again: an entry made.
constexpr std::uint32_t BrokenChanges = ServedChanges | IN_CREATE;

// Watches `path` for the changes in `mask`, in place of `watch` when it was another folder's; -1
// when the folder is not there.
int Rewatch(int changes, int watch, const std::string& path, std::uint32_t mask) {
    const int fresh = inotify_add_watch(changes, path.c_str(), mask);
    if (watch >= 0 && watch != fresh)
        inotify_rm_watch(changes, watch);
    return fresh;
}

void WatchWhileBroken(PipeWatch& watch) {
    const int changes = watch.changes.get();
    watch.folderWatch = Rewatch(changes, watch.folderWatch, watch.folder, BrokenChanges);
    if (!watch.base.empty())
        watch.baseWatch = Rewatch(changes, watch.baseWatch, watch.base, BrokenChanges);
}

void WatchWhileServed(PipeWatch& watch) {
    const int changes = watch.changes.get();
    watch.folderWatch = Rewatch(changes, watch.folderWatch, watch.folder, ServedChanges);
    if (watch.baseWatch >= 0)
        inotify_rm_watch(changes, watch.baseWatch);
    watch.baseWatch = -1;
}

void ServeNothing(PipeWatch& watch, const std::string& why) {
    if (watch.servedNothing.Due())
        SayOnStderr(why + "; the pipe is served again once that changes");
    WatchWhileBroken(watch);
}

void ServedNow(PipeWatch& watch) {
    WatchWhileServed(watch);
    if (watch.whenServed)
        std::exchange(watch.whenServed, nullptr)();
}

// The folder is this user's alone, or else nothing may be served in it.
bool FolderStillFit(PipeWatch& watch, PlayerSocket& socket) {
    try {
        PreparePipeFolder();
    } catch (const StandinFailure& failure) {
        WithdrawPlayerPipe(socket);
        ServeNothing(watch, failure.message);
        return false;
    }
    return true;
}

} // namespace

PipeWatch WatchPipe(const PlayerSocket& socket, std::function<void()> whenServed) {
    PipeWatch watch;
    watch.folder = socket.path.substr(0, socket.path.rfind('/'));
    watch.base = watch.folder.substr(0, watch.folder.rfind('/'));
    watch.whenServed = std::move(whenServed);
    watch.changes.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch.changes)
        throw CannotServe(SystemError("cannot watch the folder", watch.folder));
    // A folder gone already is made again by the first heal, and watched then.
    watch.folderWatch = inotify_add_watch(watch.changes.get(), watch.folder.c_str(), ServedChanges);
    if (watch.folderWatch < 0 && errno != ENOENT && errno != ENOTDIR)
        throw CannotServe(SystemError("cannot watch the folder", watch.folder));
    return watch;
}

void ServePipeFirst(PipeWatch& watch, PlayerSocket& socket) {
    bool folderFit = true;
    try {
        PreparePipeFolder();
    } catch (const StandinFailure&) {
        folderFit = false;
    }
    if (!folderFit || !socket.lock.StillNamed()) {
        HealPipe(watch, socket);
        return;
    }
    ListenOnPlayerPipe(socket);
    ServedNow(watch);
}

void TakePipeChanges(PipeWatch& watch, SteadyTime now) {
    // Which entry changed does not matter: the pipe is looked at as a whole, and the folder is
    // this user's own, so changes are rare.
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (read(watch.changes.get(), events, sizeof events) > 0)
        any = true;
    if (any)
        watch.lookAgainAt = now + PipeHealPause;
}

void HealPipe(PipeWatch& watch, PlayerSocket& socket) {
    watch.lookAgainAt.reset();
    if (!FolderStillFit(watch, socket))
        return;
    if (PipeIsStillOurs(socket)) {
        if (watch.baseWatch >= 0)
            WatchWhileServed(watch);
        return;
    }
    if (const std::optional<std::string> inTheWay = ClaimPipeAgain(socket)) {
        ServeNothing(watch, *inTheWay);
        return;
    }
    SayOnStderr("the socket " + socket.path +
                " or its lock was removed or replaced; it is served "
                "again");
    watch.servedNothing.Mended();
    ServedNow(watch);
}

void RegisterPipeWatch(EventLoop& loop, PipeWatch& watch, PlayerSocket& socket,
                       std::function<void()> healed) {
    watch.changed.descriptor = watch.changes.get();
    watch.changed.events = POLLIN;
    watch.changed.onReady = [&watch](short, SteadyTime now) {
        TakePipeChanges(watch, now);
        watch.settled.due = watch.lookAgainAt;
    };
    watch.settled.onDue = [&watch, &socket, healed = std::move(healed)](SteadyTime) {
        HealPipe(watch, socket);
        watch.settled.due = watch.lookAgainAt;
        healed();
    };
    watch.settled.due = watch.lookAgainAt;
    Register(loop, watch.changed);
    Register(loop, watch.settled);
}
