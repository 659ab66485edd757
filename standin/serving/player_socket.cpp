#include "standin/serving/player_socket.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/pipe_names.h"
#include "standin/base/standin_failure.h"
#include "standin/limits.h"
#include "standin/serving/pipe_lock.h"

namespace {

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

OwnedFd NewSocket() {
    OwnedFd descriptor(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor)
        throw CannotServe(SystemError("cannot make a socket"));
    return descriptor;
}

// Nobody listens on a stale socket: a connect is refused. Any other answer means a live peer, or
// something we must not remove.
void RemoveStaleSocket(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw CannotServe(SystemError("cannot look at", path));
    }
    if (!S_ISSOCK(status.st_mode))
        throw CannotServe(path + " is in the way: it is not a socket");
    const sockaddr_un address = AddressOf(path);
    const int connected =
        connect(NewSocket().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    if (connected == 0 || error == EAGAIN || error == EPROTOTYPE)
        throw CannotServe("another player is live on " + path);
    if (error != ECONNREFUSED) {
        errno = error;
        throw CannotServe(SystemError("cannot tell whether a player is live on", path));
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw CannotServe(SystemError("cannot remove the stale socket", path));
}

bool IsFileAt(const std::string& path, dev_t device, ino_t inode) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// Binds a fresh socket at the path and listens on it; the one before, if any, is closed.
void BindAndListen(PlayerSocket& claimed) {
    RemoveStaleSocket(claimed.path);
    OwnedFd listener = NewSocket();
    const sockaddr_un address = AddressOf(claimed.path);
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw CannotServe(errno == EADDRINUSE ? "another player is live on " + claimed.path
                                              : SystemError("cannot bind", claimed.path));
    struct stat status {};
    if (lstat(claimed.path.c_str(), &status) != 0 ||
        listen(listener.get(), PlayerSocketBacklog) != 0) {
        const std::string message = SystemError("cannot listen on", claimed.path);
        unlink(claimed.path.c_str());
        throw CannotServe(message);
    }
    claimed.device = status.st_dev;
    claimed.inode = status.st_ino;
    claimed.listener = std::move(listener);
}

} // namespace

PlayerSocket::~PlayerSocket() {
    // Only what is still ours: whatever has taken either path since is left as it is.
    if (listener && IsFileAt(path, device, inode))
        unlink(path.c_str());
    // While it is still held, so that nobody holds a lock on a file gone from its name.
    if (lock && LockStillNamed(lock.get(), path))
        unlink(LockPathOf(path).c_str());
}

PlayerSocket LockPlayerPipe(const char* pipeName) {
    char path[PipeSocketPathSize];
    if (!PipeSocketPath(pipeName, path))
        throw CannotServe(std::string("no socket path for the pipe ") + pipeName);
    PlayerSocket claimed;
    claimed.path = path;
    claimed.lock = TakePipeLock(claimed.path);
    return claimed;
}

void ListenOnPlayerPipe(PlayerSocket& locked) {
    BindAndListen(locked);
}

bool PipeIsStillOurs(const PlayerSocket& socket) {
    return socket.listener && IsFileAt(socket.path, socket.device, socket.inode) &&
           LockStillNamed(socket.lock.get(), socket.path);
}

std::optional<std::string> ClaimPipeAgain(PlayerSocket& socket) {
    if (!LockStillNamed(socket.lock.get(), socket.path))
        socket.lock = TakePipeLock(socket.path);
    if (socket.listener && IsFileAt(socket.path, socket.device, socket.inode))
        return std::nullopt;
    try {
        BindAndListen(socket);
    } catch (const StandinFailure& failure) {
        return failure.message;
    }
    return std::nullopt;
}
