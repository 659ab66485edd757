/*
 * Spawns the tool with chosen standard handles and gathers its output, its ending and its run
 * time. RunTool builds the file actions, spawns the child, closes its own copies of the write
 * ends, then has Collect drain the pipes and Reap wait for the exit. Both work against one
 * deadline counted from just before the spawn, and a child still running then is killed.
 */
#include "tool_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef NOWPLAYING_E2E_TOOL
#error "NOWPLAYING_E2E_TOOL must name the tool the tests run"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// An end holding -1 is not open; CloseIfOpen and Collect both rely on that.
struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    int ends[2];
    // Close-on-exec keeps the spare pipe ends out of the tool, which gets only the copies made by
    // dup2 as handles 1 and 2.
    if (pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe2");
    return {ends[0], ends[1]};
}

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, since poll takes a negative timeout as no limit: a deadline 250 ms past
    // gives 0.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both pipes until both are at their end or the deadline has passed.
void Collect(int& out, int& err, ToolRun& run, Clock::time_point deadline) {
    while (out >= 0 || err >= 0) {
        // poll ignores a negative descriptor and reports no events for it, so a pipe that is
        // closed or was never made drops out. Watching both together keeps the tool from blocking
        // on one full pipe while the other is awaited.
        pollfd waited[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        const int ready = poll(waited, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            int& descriptor = i == 0 ? out : err;
            if (descriptor < 0 || waited[i].revents == 0)
                continue;
            char bytes[4096];
            // One read per ready pipe and pass, so 10000 bytes take at least three passes.
            const ssize_t got = read(descriptor, bytes, sizeof bytes);
            if (got > 0)
                (i == 0 ? run.out : run.err).append(bytes, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                CloseIfOpen(descriptor);
        }
    }
}

// Waits for the child until the deadline; kills it when it is still there.
void Reap(pid_t child, ToolRun& run, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        // The tool may close its outputs and run on, so Collect can return early. WNOHANG gives 0
        // while the child runs, which leaves room to check the deadline every 2 ms.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            Fail("waitpid");
        if (Clock::now() >= deadline) {
            run.timedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(2000);
    }
    run.exited = WIFEXITED(status);
    // An exit with 3 gives exited true and status 3; a kill at the deadline gives exited false and
    // status 9, the number of SIGKILL.
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
}

// Frees both spawn objects on every way out of RunTool, including a throw from Fail.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The child starts with every signal in its default state and none blocked, so a
        // SIGPIPE that the tool fails to ignore would end it, whatever this test process does.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Without these flags posix_spawn ignores the two signal sets.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

ToolRun RunTool(ToolStart start) {
    ToolRun run{};
    Pipe out{};
    Pipe err = MakePipe();
    SpawnSetup setup;

    if (start.inputClosed)
        posix_spawn_file_actions_addclose(&setup.actions, 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    switch (start.output) {
    case ToolOutput::Captured:
        out = MakePipe();
        posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1);
        break;
    case ToolOutput::DevFull:
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case ToolOutput::Closed:
        posix_spawn_file_actions_addclose(&setup.actions, 1);
        break;
    case ToolOutput::ReaderGone:
        out = MakePipe();
        // Closed before the spawn, so that even the tool's first write finds no reader.
        CloseIfOpen(out.read);
        posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2);

    char tool[] = NOWPLAYING_E2E_TOOL;
    // The pointers lead into `tool` and `start.arguments`, which must stay unchanged until the
    // spawn. For {"--help"} the array is the tool, "--help" and the closing null.
    std::vector<char*> arguments{tool};
    for (std::string& argument : start.arguments)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    const auto started = Clock::now();
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, tool, &setup.actions, &setup.attributes, arguments.data(), environ);
    // While this process held a write end, the pipe would never reach its end and Collect would
    // wait until the deadline.
    CloseIfOpen(out.write);
    CloseIfOpen(err.write);
    if (failed != 0) {
        CloseIfOpen(out.read);
        CloseIfOpen(err.read);
        // posix_spawn returns its error instead of setting errno, which Fail reads; it is stored
        // after the closes, as they may change errno.
        errno = failed;
        Fail("posix_spawn " NOWPLAYING_E2E_TOOL);
    }
    const auto deadline = started + ToolRunBound;
    Collect(out.read, err.read, run, deadline);
    Reap(child, run, deadline);
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    CloseIfOpen(out.read);
    CloseIfOpen(err.read);
    return run;
}
