// The process start-up and its end.
#include <csignal>

#include <unistd.h>

#include "platform/os2.h"

void StartProcess() {
    // A write to a pipe without reader must come back as ERROR_BROKEN_PIPE, not end the process.
    // Ignoring the signal installs no handler: Ctrl-C still ends the process the default way.
    std::signal(SIGPIPE, SIG_IGN);
}

void DosExit(ULONG, ULONG result) {
    // One thread: ending it ends the process. Our streams are flushed by the caller, so nothing
    // of the C library's needs to run.
    _exit(static_cast<int>(result & 0xFF));
}
