#include "standin/serving/pipe_lock.h"

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/standin_failure.h"

namespace {

// Who holds the lock, from the pid its holder wrote into it.
std::string HolderOf(int lock, const std::string& lockPath) {
    char text[24] = {};
    const ssize_t got = pread(lock, text, sizeof text - 1, 0);
    std::string digits;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        digits += text[i];
    if (digits.empty())
        return "a wavo-standin holds " + lockPath;
    return "wavo-standin pid " + digits + " holds " + lockPath;
}

void WriteOurPid(int lock) {
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(lock, pid.data(), pid.size(), 0);
    }
}

// Lets go of the lock, removing its file first while that is still the one held.
void Release(PipeLock& lock) {
    if (lock.descriptor && lock.StillNamed())
        unlink(lock.path.c_str());
    lock.descriptor.reset();
}

// Takes the lock into `taken`. Gives what stands in its way (a thing other than a regular file at
// its path, a failed call); throws a StandinFailure with ExitCannotServe when another player
// holds it.
std::optional<std::string> TryToLock(const std::string& socketPath, PipeLock& taken) {
    const std::string lockPath = socketPath + ".lock";
    const std::string inTheWay = lockPath + " is in the way: it is not a regular file";
    // The player that goes removes the lock file while it holds it: a lock taken on a file that
    // is gone from its name meanwhile is taken again on the one there now.
    for (;;) {
        // Not following a link, and not waiting at a FIFO put in its place.
        OwnedFd lock(open(lockPath.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
        struct stat status {};
        if (!lock) {
            const int error = errno;
            if (lstat(lockPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
                return inTheWay;
            errno = error;
            return SystemError("cannot open the lock", lockPath);
        }
        if (fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return inTheWay;
        if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                throw CannotServe("another player is live on " + socketPath + ": " +
                                  HolderOf(lock.get(), lockPath));
            return SystemError("cannot lock", lockPath);
        }
        struct stat named {};
        if (lstat(lockPath.c_str(), &named) != 0 || named.st_dev != status.st_dev ||
            named.st_ino != status.st_ino)
            continue;
        WriteOurPid(lock.get());
        taken.descriptor = std::move(lock);
        taken.path = lockPath;
        return std::nullopt;
    }
}

} // namespace

PipeLock& PipeLock::operator=(PipeLock&& other) noexcept {
    if (this != &other) {
        Release(*this);
        descriptor = std::move(other.descriptor);
        path = std::move(other.path);
    }
    return *this;
}

PipeLock::~PipeLock() {
    Release(*this);
}

bool PipeLock::StillNamed() const {
    struct stat held {};
    struct stat named {};
    return fstat(descriptor.get(), &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

PipeLock TakePipeLock(const std::string& socketPath) {
    PipeLock taken;
    if (const std::optional<std::string> why = TryToLock(socketPath, taken))
        throw CannotServe(*why);
    return taken;
}

std::optional<std::string> TakePipeLockAgain(PipeLock& held, const std::string& socketPath) {
    PipeLock fresh;
    const std::optional<std::string> why = TryToLock(socketPath, fresh);
    if (!why)
        held = std::move(fresh);
    return why;
}
