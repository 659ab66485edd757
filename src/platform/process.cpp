// The process start-up and its end.
#include <signal.h>

#include "platform/os2.h"
#include "platform/relocated_data.h"
#include "platform/system_calls.h"

void StartProcess() {
    ProtectRelocatedData();
    // A write to a pipe without reader, or past the file-size limit, must come back as a failed
    // write (ERROR_BROKEN_PIPE, ERROR_HANDLE_DISK_FULL), not end the process. Ignoring the signals
    // installs no handler: Ctrl-C still ends the process the default way.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void DosExit(ULONG, ULONG result) {
    // One thread: ending it ends the process. Our stream is flushed by the caller, and nothing
    // of the C library's needs to run at exit.
    SysExitGroup(static_cast<int>(result & 0xFF));
}
