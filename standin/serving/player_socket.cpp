#include "standin/serving/player_socket.h"

#include <cerrno>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/standin_failure.h"
#include "base/unix_address.h"
#include "platform/pipe_names.h"
#include "standin/limits.h"

namespace {

UnixAddress AddressOf(const std::string& path) {
    const std::optional<UnixAddress> address = UnixAddressOf(path);
    if (!address)
        throw CannotServe(path + ": the socket path is too long");
    return *address;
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
    const UnixAddress address = AddressOf(path);
    const int connected = connect(NewSocket().get(), address.get(), address.size);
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
    const UnixAddress address = AddressOf(claimed.path);
    if (bind(listener.get(), address.get(), address.size) != 0)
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
    // Only what is still ours: whatever has taken the path since is left as it is (the lock does
    // the same with its own).
    if (listener && IsFileAt(path, device, inode))
        unlink(path.c_str());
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
           socket.lock.StillNamed();
}

void WithdrawPlayerPipe(PlayerSocket& socket) {
    if (socket.listener && IsFileAt(socket.path, socket.device, socket.inode))
        unlink(socket.path.c_str());
    socket.listener.reset();
}

std::optional<std::string> ClaimPipeAgain(PlayerSocket& socket) {
    // The old lock's file is no longer its own: it lets go without removing the new one. No lock
    // of the pipe's own, no pipe: one player per pipe holds only while its lock is at its path.
    if (!socket.lock.StillNamed()) {
        if (std::optional<std::string> inTheWay = TakePipeLockAgain(socket.lock, socket.path)) {
            WithdrawPlayerPipe(socket);
            return inTheWay;
        }
    }
    if (socket.listener && IsFileAt(socket.path, socket.device, socket.inode))
        return std::nullopt;
    try {
        BindAndListen(socket);
    } catch (const StandinFailure& failure) {
        return failure.message;
    }
    return std::nullopt;
}
