#include "standin/program/standard_handles.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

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
