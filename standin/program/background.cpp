/*
 * Forks the player and ties the parent to it by a pipe that carries one byte. The child goes on
 * from GoIntoBackground with the write end and sends the byte through SayServing; the parent stays
 * in AwaitServing, which leaves only through _exit. A child that ends early closes the pipe
 * unwritten, so the parent reads end of file and takes its exit status.
 */
#include "standin/program/background.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/standin_failure.h"
#include "base/stderr_lines.h"

namespace {

// The byte the child sends once it serves; its end of the pipe closing without it means that it
// ended first.
constexpr char Serving = 'S';

int StatusOfEnded(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return ExitCannotServe;
    // A child that failed has told why itself; status 0 or a signal gets a line here and counts as
    // a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return WEXITSTATUS(status);
    SayOnStderr(WIFSIGNALED(status)
                    ? "the player was ended by signal " + std::to_string(WTERMSIG(status)) +
                          " before it served the pipe"
                    : "the player was stopped before it served the pipe");
    return ExitCannotServe;
}

[[noreturn]] void AwaitServing(pid_t child, OwnedFd fromChild, int stopSignals) {
    pollfd waited[2] = {{fromChild.get(), POLLIN, 0}, {stopSignals, POLLIN, 0}};
    while (poll(waited, 2, -1) < 0)
        if (errno != EINTR)
            _exit(ExitCannotServe);
    // Looked at first, so a stop wins even when the child's byte is there too.
    if (waited[1].revents != 0) {
        // Stopped while waiting: the start is called off, as a stop of the player itself is.
        kill(child, SIGTERM);
        StatusOfEnded(child);
        _exit(0);
    }
    char said = 0;
    if (read(fromChild.get(), &said, 1) != 1 || said != Serving)
        _exit(StatusOfEnded(child));
    const std::string pid = std::to_string(child) + "\n";
    // Flushed by hand, since _exit writes out no stdio buffers.
    if (std::fputs(pid.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        SayOnStderr(SystemError("cannot write the process id"));
        kill(child, SIGTERM);
        StatusOfEnded(child);
        _exit(ExitCannotServe);
    }
    _exit(0);
}

void LeaveTheTerminal() {
    setsid();
    const OwnedFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null) {
        dup2(null.get(), STDIN_FILENO);
        dup2(null.get(), STDOUT_FILENO);
    }
}

} // namespace

OwnedFd GoIntoBackground(int stopSignals) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw CannotServe(SystemError("cannot go into the background"));
    OwnedFd fromChild(ends[0]);
    OwnedFd toParent(ends[1]);
    // Otherwise text still buffered would be copied by the fork and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw CannotServe(SystemError("cannot go into the background"));
    if (child > 0) {
        // While the parent held a write end itself, its read would never see end of file.
        toParent.reset();
        AwaitServing(child, std::move(fromChild), stopSignals);
    }
    fromChild.reset();
    LeaveTheTerminal();
    return toParent;
}

void SayServing(OwnedFd& toParent) {
    if (!toParent)
        return;
    [[maybe_unused]] const ssize_t sent = write(toParent.get(), &Serving, 1);
    toParent.reset();
}
