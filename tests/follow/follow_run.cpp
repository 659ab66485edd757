/*
 * Starts the follower as a child with a chosen standard output, plays its counterpart on the
 * socket, and reads /proc to see how it sleeps. StartFollow hands Spawn a hook that prepares the
 * child, and AwaitLines then reads what it prints. AcceptFollower needs the listener that
 * ListenAsPlayer made.
 */
#include "follow_run.h"

#include <csignal>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "player_wire.h"
#include "support/output_reading.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

// In the child: only async-signal-safe calls.
void PrepareChild(FollowOutput output) {
    // Ignored signals and the blocked mask both survive exec, so both are reset. SIGKILL and
    // SIGSTOP refuse the change, which is harmless here.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    bool set = true;
    switch (output) {
    case FollowOutput::Captured:
        break;
    case FollowOutput::DevFull: {
        const int full = open("/dev/full", O_WRONLY);
        set = full >= 0 && dup2(full, 1) == 1 && close(full) == 0;
        break;
    }
    case FollowOutput::Closed:
        set = close(1) == 0;
        break;
    case FollowOutput::ReaderGone: {
        int ends[2];
        // With the reading end closed, a write raises SIGPIPE, or gives EPIPE if the follower
        // ignores that signal.
        set =
            pipe(ends) == 0 && close(ends[0]) == 0 && dup2(ends[1], 1) == 1 && close(ends[1]) == 0;
        break;
    }
    }
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (!set)
        _exit(126);
}

} // namespace

Spawned StartFollow(const std::vector<std::string>& arguments, FollowOutput output) {
    std::vector<std::string> argv{NOWPLAYING_TEST_FOLLOW};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Spawn(argv, [output] { PrepareChild(output); });
}

void ExpectUsageRefused(const RunResult& run) {
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    // Searching back from position 0 can match only at the start.
    EXPECT_EQ(run.err.rfind("nowplaying-follow: ", 0), 0u) << run.err;
}

bool AwaitLines(Spawned& follower, std::string& out, int lines) {
    // One deadline covers all the lines together, not each.
    return ReadLinesUntil(follower.out.get(), out, lines, SteadyClock::now() + LineBound);
}

std::string FollowLine(const std::string& toolLine) {
    // "ab\r\n" becomes "ab\n"; the size check keeps the subtraction from wrapping.
    if (toolLine.size() >= 2 && toolLine.compare(toolLine.size() - 2, 2, "\r\n") == 0)
        return toolLine.substr(0, toolLine.size() - 2) + "\n";
    return toolLine;
}

std::string FollowIdleLine() {
    return FollowLine(IdleLine);
}

OwnedFd ListenAsPlayer() {
    ClearPlayerPipe();
    return ListenSeqpacket(E2ePipePath(), 4);
}

OwnedFd AcceptFollower(int listener, const std::string& expected) {
    pollfd waited{listener, POLLIN, 0};
    // Polling first bounds the wait, as accept4 alone could block forever. The request then gets a
    // LineBound of its own.
    if (poll(&waited, 1, static_cast<int>(LineBound / 1ms)) != 1)
        return {};
    OwnedFd connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    const std::optional<std::string> request = ReceiveMessage(connection.get(), LineBound);
    // A wrong or missing request fails the test, but the connection is still returned.
    EXPECT_EQ(request, expected);
    return connection;
}

// Whether the process sleeps in poll(2) with no time-out: what it waits for is an event alone.
bool WaitsWithoutATimeout(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fds, count, timeout;
    // A process that is not in a system call shows "running" here, which matches neither number.
    file >> number >> fds >> count >> timeout;
    // poll's int time-out of -1, as the kernel shows the register it came in.
    const bool forever = timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
    // ppoll takes a pointer to its time-out, so null means none.
    return (number == std::to_string(SYS_poll) && forever) ||
           (number == std::to_string(SYS_ppoll) && timeout == "0x0");
}

long VoluntarySwitches(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    // Matching at the line's start leaves out "nonvoluntary_ctxt_switches:".
    for (std::string line; std::getline(file, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}
