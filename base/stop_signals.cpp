/*
 * Turns the stop signals into readable data on a signalfd.
 */
#include "base/stop_signals.h"

#include <csignal>

#include <sys/signalfd.h>

#include "base/standard_handles.h"

OwnedFd TakeStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // Blocks them for this thread and those it starts later; unblocked, a signal would still take
    // its default action.
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0)
        return OwnedFd();
    return OwnedFd(AboveStandardHandles(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK)));
}
