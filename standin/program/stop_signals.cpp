#include "standin/program/stop_signals.h"

#include <csignal>

#include <sys/signalfd.h>

#include "base/standin_failure.h"

OwnedFd TakeStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0)
        throw CannotServe(SystemError("cannot block signals"));
    OwnedFd descriptor(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!descriptor)
        throw CannotServe(SystemError("cannot watch signals"));
    // Replies go with MSG_NOSIGNAL; a write to a stderr whose reader has gone would still end the
    // player with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return descriptor;
}
