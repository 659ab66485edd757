// A standard output that is a non-blocking pipe, full when the tool writes (a status bar that
// reads late, a shell that left O_NONBLOCK on): the tool waits until the reader drains the pipe,
// and the line then arrives whole, with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "support/output_reading.h"
#include "support/pipe_cleanup.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

// Both ends non-blocking (the flag belongs to the pipe's open file, which the tool's handle 1
// shares), and no room left in it.
struct FullPipe {
    int readEnd = -1;
    int writeEnd = -1;
    std::size_t filled = 0;

    FullPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        readEnd = ends[0];
        writeEnd = ends[1];
        const std::string chunk(4096, 'x');
        for (;;) {
            const ssize_t put = write(writeEnd, chunk.data(), chunk.size());
            if (put <= 0)
                break;
            filled += static_cast<std::size_t>(put);
        }
        // The last bytes that fit when less than a chunk's room was left.
        while (write(writeEnd, "x", 1) == 1)
            ++filled;
    }
    ~FullPipe() {
        CloseWriteEnd();
        if (readEnd >= 0)
            close(readEnd);
    }
    void CloseWriteEnd() {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
};

// True while the process sleeps in poll(2): /proc/PID/syscall starts with the call's number
// while it waits in one, and says "running" otherwise.
bool WaitsInPoll(pid_t pid) {
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    calls >> number;
    return number == SYS_poll || number == SYS_ppoll;
}

TEST(FullNonBlockingOutput, LineArrivesWholeOnceThePipeDrains) {
    ClearPlayerPipe(); // the idle line: the only wait the tool can come to is the one for output
    FullPipe pipe;
    ASSERT_GE(pipe.writeEnd, 0);
    ASSERT_GT(pipe.filled, 0u);
    const int output = pipe.writeEnd;
    Spawned tool = Spawn({Tool()}, [output] {
        if (dup2(output, 1) != 1)
            _exit(126);
    });
    pipe.CloseWriteEnd(); // the tool holds the last writer

    // The tool has met the full pipe once it sleeps in poll; a tool that gives up ends instead.
    const SteadyTime deadline = SteadyClock::now() + ToolRunBound;
    bool waited = false;
    while (!(waited = WaitsInPoll(tool.pid)) && !HasEnded(tool) && SteadyClock::now() < deadline)
        poll(nullptr, 0, 1);
    EXPECT_TRUE(waited) << "the tool did not wait for its full standard output";

    const std::string drained = ReadToEnd(pipe.readEnd, deadline);
    RunResult run = Finish(tool, ToolRunBound);
    ASSERT_GE(drained.size(), pipe.filled);
    EXPECT_EQ(drained.find_first_not_of('x'), pipe.filled) << "the filler came back changed";
    run.out = drained.substr(pipe.filled);
    ExpectPrinted(run, IdleLine);
}

} // namespace
