#include "standin/program/standard_handles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/owned_fd.h"
#include "base/standin_failure.h"

void KeepStandardHandlesOpen() {
    for (int handle = STDIN_FILENO; handle <= STDERR_FILENO; ++handle) {
        if (fcntl(handle, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one closed.
        if (open("/dev/null", O_RDWR) != handle)
            _exit(ExitCannotServe); // with nowhere to say it
    }
}

void KeepStderrFromWaiting() {
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0 ||
        !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))
        return;
    // A pipe without a reader cannot be opened this way; the writes then check before they write.
    const OwnedFd own(open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (own)
        dup2(own.get(), STDERR_FILENO);
}
