// The process start-up and its end.
#include <csignal>

#include "platform/os2.h"
#include "platform/system_calls.h"

void StartProcess() {
    // A write to a pipe without reader must come back as ERROR_BROKEN_PIPE, not end the process.
    // Ignoring the signal installs no handler: Ctrl-C still ends the process the default way.
    std::signal(SIGPIPE, SIG_IGN);
}

void DosExit(ULONG, ULONG result) {
    // One thread: ending it ends the process. Our stream is flushed by the caller, and nothing
    // of the C library's needs to run at exit.
    SysExitGroup(static_cast<int>(result & 0xFF));
}
