// Keeping a program's own descriptors off the standard handles.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// `descriptor`, moved above the standard handles where it is one of them (a handle closed at the
// start is the lowest free one): what the program writes to standard output or error must fail
// as it would, never reach a socket or a watch of its own. -1 stays -1; -1 too when it cannot be
// moved (it is closed).
inline int AboveStandardHandles(int descriptor) {
    if (descriptor < 0 || descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    return moved;
}
