#include "follow/socket_watch.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/standard_handles.h"
#include "player_wire.h"

namespace {

constexpr uint32_t FolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A folder that is made between a failed watch and the watch of the one above it is seen by a
// second look; past that many tries, the folders change faster than they can be watched.
constexpr int MostArmTries = 8;

// Splits `path` at its last '/': `folder` before it ("/" for the root), `name` after it.
void SplitLast(const char* path, char* folder, char* name) {
    const char* slash = std::strrchr(path, '/');
    const size_t at = slash ? static_cast<size_t>(slash - path) : 0;
    std::memcpy(folder, path, at);
    folder[at] = '\0';
    if (at == 0)
        std::strcpy(folder, "/");
    std::strcpy(name, slash ? slash + 1 : path);
}

bool Exists(const char* folder, const char* name) {
    char path[2 * PipeSocketPathSize + 2];
    std::strcpy(path, folder);
    if (std::strcmp(folder, "/") != 0)
        std::strcat(path, "/");
    std::strcat(path, name);
    struct stat status {};
    return lstat(path, &status) == 0;
}

void Unwatch(SocketWatch& watch) {
    if (watch.watch >= 0)
        inotify_rm_watch(watch.inotify, watch.watch);
    watch.watch = -1;
}

// One try: the deepest folder that exists is watched; false when the one below it appeared
// meanwhile, or the watch failed (errno set, `watch.watch` none).
bool ArmOnce(SocketWatch& watch) {
    SplitLast(watch.socketPath, watch.watched, watch.awaited);
    for (;;) {
        watch.watch = inotify_add_watch(watch.inotify, watch.watched, FolderEvents);
        if (watch.watch >= 0)
            break;
        if ((errno != ENOENT && errno != ENOTDIR) || std::strcmp(watch.watched, "/") == 0)
            return false;
        char above[PipeSocketPathSize];
        SplitLast(watch.watched, above, watch.awaited);
        std::strcpy(watch.watched, above);
    }
    if (WatchesPipeFolder(watch) || !Exists(watch.watched, watch.awaited))
        return true;
    Unwatch(watch);
    errno = EAGAIN;
    return false;
}

} // namespace

bool OpenSocketWatch(SocketWatch& watch) {
    if (!PipeSocketPath(PlayerPipePath, watch.socketPath)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int made = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (made < 0)
        return false;
    watch.inotify = AboveStandardHandles(made);
    return watch.inotify >= 0;
}

bool WatchesPipeFolder(const SocketWatch& watch) {
    char folder[PipeSocketPathSize];
    char name[PipeSocketPathSize];
    SplitLast(watch.socketPath, folder, name);
    return watch.watch >= 0 && std::strcmp(folder, watch.watched) == 0;
}

bool ArmSocketWatch(SocketWatch& watch) {
    Unwatch(watch);
    for (int tries = 0; tries < MostArmTries; ++tries) {
        if (ArmOnce(watch))
            return true;
        if (errno != EAGAIN)
            return false;
    }
    return false;
}

void DisarmSocketWatch(SocketWatch& watch) {
    Unwatch(watch);
}

bool TakeSocketWatchEvents(SocketWatch& watch) {
    alignas(inotify_event) char events[4096];
    bool socketNews = false;
    bool rearm = false;
    for (;;) {
        const ssize_t got = read(watch.inotify, events, sizeof events);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) { // events were lost: look again
                rearm = true;
                continue;
            }
            if (event->wd != watch.watch) // a watch given up before
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                rearm = true;
            else if (event->len > 0 && std::strcmp(event->name, watch.awaited) == 0) {
                if (WatchesPipeFolder(watch))
                    socketNews = true;
                else
                    rearm = true;
            }
        }
    }
    if (rearm) {
        // A folder on the way came or went: watch the deepest one now, and look for the socket
        // once that is its own folder (it may have been made with it).
        ArmSocketWatch(watch);
        socketNews = socketNews || WatchesPipeFolder(watch);
    }
    return socketNews;
}
