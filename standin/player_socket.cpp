/*
 * Claims a Unix socket path for one player and gives it up again. Claiming first removes a socket
 * file that refuses connections, then binds, notes the new file's device and inode, and listens;
 * each failure is thrown with ExitCannotServe. Releasing compares the noted device and inode with
 * the file now at the path, so a file that has since taken its place stays.
 */
#include "standin/player_socket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/pipe_names.h"
#include "standin/refusal.h"

namespace {

Refusal CannotServe(const std::string& message) {
    return Refusal{ExitCannotServe, message};
}

std::string SystemError(const std::string& what, const std::string& path) {
    // Reads errno, so it has to run before another call can overwrite the value.
    return what + " " + path + ": " + std::strerror(errno);
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the NUL, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int NewSocket() {
    // Non-blocking also matters to the probe of a stale socket: with the listener's queue full,
    // connect answers EAGAIN at once instead of waiting.
    const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        throw CannotServe(std::string("cannot make a socket: ") + std::strerror(errno));
    return descriptor;
}

// Nobody listens on a stale socket: a connect is refused. Any other answer means a live peer, or
// something we must not remove.
void RemoveStaleSocket(const std::string& path) {
    struct stat status {};
    // lstat judges a symbolic link itself, not its target, so a link at the path counts as
    // something other than a socket.
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw CannotServe(SystemError("cannot look at", path));
    }
    if (!S_ISSOCK(status.st_mode))
        throw CannotServe(path + " is in the way: it is not a socket");
    const int probe = NewSocket();
    const sockaddr_un address = AddressOf(path);
    const int connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept because close may change errno; it is put back below before SystemError reads it.
    const int error = errno;
    close(probe);
    // EAGAIN means a listener with a full queue, EPROTOTYPE a bound socket of another type: both
    // show that the path is in use.
    if (connected == 0 || error == EAGAIN || error == EPROTOTYPE)
        throw CannotServe("another player is live on " + path);
    if (error != ECONNREFUSED) {
        errno = error;
        throw CannotServe(SystemError("cannot tell whether a player is live on", path));
    }
    // ENOENT is accepted: the file is already gone, which is the result wanted.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw CannotServe(SystemError("cannot remove the stale socket", path));
}

} // namespace

PlayerSocket ClaimPlayerSocket(const char* pipeName) {
    char path[PipeSocketPathSize];
    if (!PipeSocketPath(pipeName, path))
        throw CannotServe(std::string("no socket path for the pipe ") + pipeName);
    PlayerSocket claimed;
    claimed.path = path;
    RemoveStaleSocket(claimed.path);

    claimed.listener = NewSocket();
    const sockaddr_un address = AddressOf(claimed.path);
    if (bind(claimed.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The path was cleared just before, so EADDRINUSE means that someone bound it in between.
        // The message is made before close can disturb errno.
        const std::string message = errno == EADDRINUSE
                                        ? "another player is live on " + claimed.path
                                        : SystemError("cannot bind", claimed.path);
        close(claimed.listener);
        throw CannotServe(message);
    }
    struct stat status {};
    if (lstat(claimed.path.c_str(), &status) != 0 ||
        listen(claimed.listener, PlayerSocketBacklog) != 0) {
        const std::string message = SystemError("cannot listen on", claimed.path);
        close(claimed.listener);
        unlink(claimed.path.c_str());
        throw CannotServe(message);
    }
    claimed.device = status.st_dev;
    claimed.inode = status.st_ino;
    return claimed;
}

void ReleasePlayerSocket(PlayerSocket& socket) {
    // A negative listener marks a socket already released, so a second call does nothing.
    if (socket.listener < 0)
        return;
    struct stat status {};
    if (lstat(socket.path.c_str(), &status) == 0 && status.st_dev == socket.device &&
        status.st_ino == socket.inode)
        unlink(socket.path.c_str());
    close(socket.listener);
    socket.listener = -1;
}
