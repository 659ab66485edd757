#include "support/process_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "support/output_reading.h"

namespace {

// The argument list is made before the fork: a child of a threaded test may not allocate.
std::vector<char*> ArgumentList(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the list by this null. The other entries point into the caller's
    // strings, which must stay unchanged until the exec.
    arguments.push_back(nullptr);
    return arguments;
}

[[noreturn]] void StartInChild(char* const* arguments, int outWrite, int errWrite,
                               const ChildSetup& setup) {
    // The signal mask and ignored signals pass through exec: give the program the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(outWrite, 1) < 0 || dup2(errWrite, 2) < 0)
        _exit(126);
    // With a standard handle closed in the parent, open may itself return 0, 1 or 2; that number
    // is now in use and must stay open.
    if (nothing > 2)
        close(nothing);
    if (setup)
        setup();
    // Returns only on failure, so what follows reports on the captured standard error and ends
    // with 127; a failed handle setup ends with 126.
    execv(arguments[0], arguments);
    static constexpr char failed[] = "process_runner: cannot start the program\n";
    [[maybe_unused]] const ssize_t ignored = write(2, failed, sizeof failed - 1);
    _exit(127);
}

void RecordEnd(int status, RunResult& result) {
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
}

// The wait is repeated when a signal interrupts it, or the killed child would stay a zombie.
void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

Spawned::Spawned(Spawned&& other) noexcept
    : pid(std::exchange(other.pid, -1)), out(std::move(other.out)), err(std::move(other.err)),
      started(other.started) {}

Spawned& Spawned::operator=(Spawned&& other) noexcept {
    if (this != &other) {
        // The child this one still runs goes first, as when it goes out of scope.
        if (pid > 0)
            KillAndReap(pid);
        pid = std::exchange(other.pid, -1);
        out = std::move(other.out);
        err = std::move(other.err);
        started = other.started;
    }
    return *this;
}

Spawned::~Spawned() {
    if (pid > 0)
        KillAndReap(pid);
}

Spawned Spawn(const std::vector<std::string>& argv, const ChildSetup& setup) {
    if (argv.empty())
        throw std::invalid_argument("Spawn: no program");
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile, where a write end
    // left open would hold back the end of file.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    const std::vector<char*> arguments = ArgumentList(argv);
    const SteadyTime started = SteadyClock::now();
    const pid_t pid = fork();
    if (pid == 0)
        StartInChild(arguments.data(), out[1], err[1], setup);
    // The parent's own write ends must go, or the read ends would never reach end of file and
    // Finish would wait out its whole timeout.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    Spawned spawned;
    spawned.pid = pid;
    spawned.out.reset(out[0]);
    spawned.err.reset(err[0]);
    spawned.started = started;
    return spawned;
}

bool HasEnded(const Spawned& spawned) {
    if (spawned.pid <= 0)
        return true;
    // With WNOHANG waitid also returns 0 when the child still runs, so the zeroed si_pid tells the
    // two apart.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(spawned.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == spawned.pid;
}

RunResult Finish(Spawned& spawned, std::chrono::milliseconds timeout) {
    RunResult result;
    const SteadyTime deadline = SteadyClock::now() + timeout;
    // The output first: a program blocked on a full pipe would never end.
    while (spawned.out || spawned.err) {
        pollfd waited[2] = {{spawned.out.get(), POLLIN, 0}, {spawned.err.get(), POLLIN, 0}};
        const int ready = poll(waited, 2, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // Time is up or poll failed: the loop below still looks for an exit status before it
        // kills.
        if (ready <= 0)
            break;
        // Any event counts, not just POLLIN: a writer that closed without output shows up as
        // POLLHUP alone.
        if (waited[0].revents != 0 && !Drain(spawned.out.get(), result.out))
            spawned.out.reset();
        if (waited[1].revents != 0 && !Drain(spawned.err.get(), result.err))
            spawned.err.reset();
    }
    // A child of the program may hold the pipes open after the program ended: wait for the
    // program itself up to the same deadline.
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(spawned.pid, &status, WNOHANG);
        if (ended == spawned.pid) {
            RecordEnd(status, result);
            break;
        }
        if (ended < 0 && errno != EINTR)
            break;
        // Checked after waitpid, so a program that has already ended keeps its real status even
        // with no time left.
        if (MillisecondsUntil(deadline) == 0) {
            KillAndReap(spawned.pid);
            result.timedOut = true;
            break;
        }
        poll(nullptr, 0, 5);
    }
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - spawned.started);
    // Once reaped, the number may be given to another process, which the destructor must not kill.
    spawned.pid = -1;
    // Takes what was written after the last poll; the non-blocking read end keeps a surviving
    // grandchild from stalling this.
    if (spawned.out)
        Drain(spawned.out.get(), result.out);
    if (spawned.err)
        Drain(spawned.err.get(), result.err);
    spawned.out.reset();
    spawned.err.reset();
    return result;
}

RunResult Stop(Spawned& spawned, int signal, std::chrono::milliseconds timeout) {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (spawned.pid > 0)
        kill(spawned.pid, signal);
    return Finish(spawned, timeout);
}

RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     const ChildSetup& setup) {
    Spawned spawned = Spawn(argv, setup);
    return Finish(spawned, timeout);
}
