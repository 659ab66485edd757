// The standard handles as a program that runs for days needs them: its own descriptors kept off
// them, and its output never waiting for a reader.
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

// Gives `handle`, where it is a pipe or a terminal, an open file description of its own that never
// waits, so that a reader that stops reading cannot stop the program: a write then takes what
// fits, or fails with EAGAIN. (Setting O_NONBLOCK on the description shared with the shell would
// change the shell's terminal too.) A pipe without a reader cannot be opened this way: the handle
// is left as it was, and its writes check before they write.
void KeepFromWaiting(int handle);
