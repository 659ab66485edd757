/*
 * Plays the player's end of the control pipe in two ways. TestPlayer listens in the test process
 * and starts a thread that accepts one connection, follows the script and fills the log; Finish
 * wakes that thread through a pipe and joins it before the log is read. StrangerPlayer binds the
 * same path but forks a child that changes user before it listens, and that child reports through
 * a pipe, once when ready and once when done. Both use one socket path, so they cannot serve side
 * by side.
 */
#include "test_player.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"

namespace {

// No wait of the player outlasts the tool's own bound by much.
constexpr int WaitBoundMs = 8000;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A socket bound at the player's path, where nothing was before it.
OwnedFd BoundSocket() {
    // bind fails on a path that already exists, so a leftover socket file has to go first.
    ClearPlayerPipe();
    OwnedFd descriptor = BindSeqpacket(E2ePipePath());
    if (!descriptor)
        Fail("bind " + E2ePipePath());
    return descriptor;
}

// Waits until `descriptor` is readable; false at the deadline, or when told to stop while
// nothing is pending on it.
bool WaitReadable(int descriptor, int stop, SteadyTime deadline) {
    for (;;) {
        pollfd waited[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = poll(waited, 2, MillisecondsUntil(deadline));
        // A signal only restarts the wait; the deadline is absolute, so interruptions do not
        // lengthen it.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Checked before the stop pipe, so a connection or message already queued when Finish
        // writes its byte is still taken. That byte is never read, so later waits end as soon as
        // nothing is pending.
        if (waited[0].revents != 0)
            return true;
        return false; // stopped
    }
}

// Takes one message; false when the client has gone (or the wait ended).
bool TakeMessage(int connection, int stop, SteadyTime deadline, PlayerLog& log) {
    if (!WaitReadable(connection, stop, deadline))
        return false;
    std::optional<std::string> message = ReceiveMessage(connection, std::chrono::milliseconds(0));
    if (!message)
        return false;
    log.messages.push_back(std::move(*message));
    return true;
}

// Runs on the server thread. One deadline covers the accept and all messages: a client that
// connects after 3 s leaves 5 s of the 8 for the rest.
void ServeOne(TestPlayer& player) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(WaitBoundMs);
    if (!WaitReadable(player.listener.get(), player.stopRead, deadline))
        return;
    const int connection = accept4(player.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    player.log.accepted = true;
    const PlayerScript& script = player.script;
    if (script.answer != PlayerAnswer::HangUpAtOnce &&
        TakeMessage(connection, player.stopRead, deadline, player.log)) {
        if (script.answer == PlayerAnswer::Reply)
            SendMessage(connection, script.reply);
        // Reply and Silence keep the connection open here; closing it early would look to the
        // client like a hang-up.
        if (script.answer != PlayerAnswer::HangUpAfterRequest) {
            // Whatever else the client sends, until it leaves.
            while (TakeMessage(connection, player.stopRead, deadline, player.log)) {
            }
        }
    }
    close(connection);
}

} // namespace

TestPlayer::TestPlayer(PlayerScript playerScript) : script(std::move(playerScript)) {
    ClearPlayerPipe();
    listener = ListenSeqpacket(E2ePipePath(), 4);
    if (!listener)
        Fail("listen at " + E2ePipePath());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe2");
    stopRead = ends[0];
    stopWrite = ends[1];
    server = std::thread([this] { ServeOne(*this); });
}

// The join makes the log readable without a lock. A second call finds no joinable thread and
// returns the same log.
PlayerLog TestPlayer::Finish() {
    if (server.joinable()) {
        const char stop = 's';
        (void)!write(stopWrite, &stop, 1);
        server.join();
    }
    return log;
}

TestPlayer::~TestPlayer() {
    // The thread uses the listener and the stop pipe, so it must end before they close.
    Finish();
    listener.reset();
    close(stopRead);
    close(stopWrite);
    ClearPlayerPipe();
}

namespace {

// What the stranger's child reports back: only plain bytes, written with write(2).
struct StrangerReport {
    char listening;
    char accepted;
    int messages;
};

// Runs in the forked child: no allocation, only system calls.
[[noreturn]] void ServeAsStranger(int listener, const char* reply, std::size_t replySize,
                                  int report) {
    alarm(10); // never outlives a broken test
    StrangerReport seen{};
    // Groups go first, since the process may no longer change them once it has given up root.
    // listen comes last because Linux records the credentials a connecting client sees at that
    // call.
    if (setgroups(0, nullptr) != 0 || setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
        setresuid(NobodyId, NobodyId, NobodyId) != 0 || listen(listener, 4) != 0)
        _exit(3);
    seen.listening = 1;
    (void)!write(report, &seen, sizeof seen);
    pollfd waited{listener, POLLIN, 0};
    if (poll(&waited, 1, WaitBoundMs) == 1) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            seen.accepted = 1;
            char bytes[4096];
            for (;;) {
                pollfd message{connection, POLLIN, 0};
                if (poll(&message, 1, WaitBoundMs) != 1)
                    break;
                const ssize_t got = recv(connection, bytes, sizeof bytes, 0);
                if (got <= 0)
                    break;
                ++seen.messages;
                // Without MSG_NOSIGNAL a client that has already left would end the child by
                // SIGPIPE before its second report.
                send(connection, reply, replySize, MSG_NOSIGNAL);
            }
        }
    }
    (void)!write(report, &seen, sizeof seen);
    _exit(0);
}

} // namespace

StrangerPlayer::StrangerPlayer(const std::string& reply) {
    OwnedFd listener = BoundSocket();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe2");
    const pid_t forked = fork();
    if (forked < 0)
        Fail("fork");
    if (forked == 0) {
        close(ends[0]);
        ServeAsStranger(listener.get(), reply.data(), reply.size(), ends[1]);
    }
    listener.reset(); // the stranger's child holds it alone
    // With the parent's copy closed, a child that exits early shows up as end of file instead of a
    // full wait.
    close(ends[1]);
    child = forked;
    reportRead = ends[0];
    // The tool may run only once the stranger listens.
    StrangerReport ready{};
    pollfd waited{reportRead, POLLIN, 0};
    if (poll(&waited, 1, WaitBoundMs) != 1 ||
        read(reportRead, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready) ||
        !ready.listening)
        throw std::runtime_error("the stranger's player did not start listening");
}

StrangerSeen StrangerPlayer::Finish() {
    // A negative child marks a finished run, so the destructor's call returns at once after an
    // explicit one.
    if (child < 0)
        return seen;
    StrangerReport report{};
    pollfd waited{reportRead, POLLIN, 0};
    if (poll(&waited, 1, WaitBoundMs) == 1 &&
        read(reportRead, &report, sizeof report) == static_cast<ssize_t>(sizeof report))
        seen = {report.accepted != 0, report.messages};
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = -1;
    return seen;
}

StrangerPlayer::~StrangerPlayer() {
    Finish();
    close(reportRead);
    ClearPlayerPipe();
}
