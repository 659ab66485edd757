/*
 * Speaks enough of the MPD protocol over a Unix socket to serve a client, holds back its answers
 * to commands by a set pause, and records what it was asked. One thread serves one client at a
 * time, polling the client's socket together with an eventfd. The test's thread changes the player
 * under the mutex and pokes the eventfd, which wakes the server to tell a client in idle. The
 * mutex guards the player, the news count, the record, the connection count and the ending flag.
 * StartSlowMpd comes first, and StopSlowMpd ends the thread and frees the descriptors and the
 * folder.
 */
#include "slow_mpd.h"

#include <cstdint>
#include <cstdio>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "base/unix_address.h"
#include "support/scratch_folder.h"

namespace {

// Called with the mutex held. While playing, the time since the last change is added: an elapsed
// of 10 set 2.5 s ago is told as "12.500", whereas in another state it stays "10.000".
std::string StatusAnswer(const SlowMpdState& player) {
    double elapsed = player.elapsed;
    if (player.state == "play")
        elapsed += std::chrono::duration<double>(SteadyClock::now() - player.since).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", elapsed);
    return "state: " + player.state + "\nsong: 0\nelapsed: " + text + "\nduration: 30.000\n";
}

// The answer's lines, without its "OK".
std::string AnswerTo(SlowMpd& mpd, const std::string& command) {
    // Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so callers
    // must not hold it. A command not known here gets no lines, and the client sees a bare OK.
    const std::lock_guard<std::mutex> lock(mpd.mutex);
    if (command == "status")
        return StatusAnswer(mpd.player);
    if (command == "currentsong")
        return "file: music/slow song.flac\nLast-Modified: 2024-01-02T03:04:05Z\nTitle: " +
               mpd.player.title + "\nArtist: Artist\nduration: 30.000\n";
    return "";
}

void Note(SlowMpd& mpd, const std::string& asked) {
    const std::lock_guard<std::mutex> lock(mpd.mutex);
    mpd.asked.push_back(asked);
}

// MSG_NOSIGNAL turns a write to a client that hung up into an error, where SIGPIPE would end the
// whole test. A send cut short counts as a failure too.
bool SendText(int client, const std::string& text) {
    return send(client, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

// What one client says, line by line, and where it is in its exchange.
struct Exchange {
    // Bytes received but not yet ended by a newline, since a command may come split over several
    // reads.
    std::string pending;
    bool inList = false;
    std::vector<std::string> list;
    // True while the client is owed an answer to its idle. Only the server's thread touches it, so
    // it needs no lock.
    bool idle = false;
};

// Answers one line; false when the client is to be let go.
bool TakeCommand(SlowMpd& mpd, int client, Exchange& exchange, const std::string& line) {
    if (exchange.idle) {
        if (line != "noidle")
            return false; // as MPD does: only noidle may end an idle
        Note(mpd, line);
        exchange.idle = false;
        // Slept without the mutex, so that the test can change the player or read the record
        // meanwhile.
        std::this_thread::sleep_for(mpd.pause);
        return SendText(client, "OK\n");
    }
    if (line == "noidle") {
        // Sends nothing: the idle was answered already, and an extra OK would be read as the
        // answer to the client's next command.
        Note(mpd, line); // after the idle's answer: MPD ignores it
        return true;
    }
    if (line == "command_list_ok_begin") {
        exchange.inList = true;
        exchange.list.clear();
        return true;
    }
    if (exchange.inList && line != "command_list_end") {
        exchange.list.push_back(line);
        return true;
    }
    // A list gets one pause and one entry in the record, such as "list: status currentsong". Each
    // command's lines are followed by "list_OK", and a single "OK" closes the whole.
    if (exchange.inList) {
        exchange.inList = false;
        std::string noted = "list:";
        std::string answer;
        for (const std::string& command : exchange.list) {
            noted += " " + command;
            answer += AnswerTo(mpd, command) + "list_OK\n";
        }
        Note(mpd, noted);
        std::this_thread::sleep_for(mpd.pause);
        return SendText(client, answer + "OK\n");
    }
    Note(mpd, line);
    // Matches by prefix, so "idle player" counts as well; the subsystems named are not looked at.
    if (line.rfind("idle", 0) == 0) {
        const std::lock_guard<std::mutex> lock(mpd.mutex);
        // News that comes just after this test is not lost: its poke wakes the poll in
        // ServeSlowly, and TakeControl then finds the client in idle.
        if (mpd.newsToTell == 0) {
            exchange.idle = true;
            return true;
        }
        mpd.newsToTell = 0; // news that came while it answered
        return SendText(client, "changed: player\nOK\n");
    }
    std::this_thread::sleep_for(mpd.pause);
    return SendText(client, AnswerTo(mpd, line) + "OK\n");
}

// Tells news to a client in idle; false once the server is to end.
bool TakeControl(SlowMpd& mpd, int client, Exchange& exchange) {
    std::uint64_t count = 0;
    // Reading sets the eventfd's counter back to 0, so several pokes are taken as one. The
    // descriptor does not block, and with nothing to read there is nothing to do.
    if (read(mpd.control, &count, sizeof count) < 0)
        return true;
    const std::lock_guard<std::mutex> lock(mpd.mutex);
    if (mpd.ending)
        return false;
    // News for a client not in idle stays counted until its next idle asks. Several changes are
    // told as one.
    if (exchange.idle && mpd.newsToTell > 0) {
        mpd.newsToTell = 0;
        exchange.idle = false;
        return SendText(client, "changed: player\nOK\n");
    }
    return true;
}

// One client: the welcome, then each command's answer after the pause, until it hangs up or the
// server ends. False when the server ends.
bool ServeSlowly(SlowMpd& mpd, int client) {
    if (!SendText(client, "OK MPD 0.23.5\n"))
        return true;
    Exchange exchange;
    for (;;) {
        pollfd waited[2] = {{client, POLLIN, 0}, {mpd.control, POLLIN, 0}};
        if (poll(waited, 2, -1) < 0)
            return true;
        if (waited[1].revents && !TakeControl(mpd, client, exchange))
            return false;
        // When only the eventfd woke the poll, recv would block, and the server could then not be
        // poked.
        if (!waited[0].revents)
            continue;
        char chunk[512];
        const ssize_t got = recv(client, chunk, sizeof chunk, 0);
        if (got <= 0)
            return true;
        exchange.pending.append(chunk, static_cast<std::size_t>(got));
        // One read may hold several commands; what follows the last newline waits for the next
        // read.
        for (std::size_t end; (end = exchange.pending.find('\n')) != std::string::npos;) {
            const std::string line = exchange.pending.substr(0, end);
            exchange.pending.erase(0, end + 1);
            if (!TakeCommand(mpd, client, exchange, line))
                return true;
        }
    }
}

void ServeClients(SlowMpd& mpd) {
    for (;;) {
        pollfd waited[2] = {{mpd.listener, POLLIN, 0}, {mpd.control, POLLIN, 0}};
        if (poll(waited, 2, -1) < 0)
            return;
        // The poke has to be read even with no client connected, or the poll would return at once
        // again and again. Its news stays in newsToTell for the next client.
        if (waited[1].revents) {
            std::uint64_t count = 0;
            if (read(mpd.control, &count, sizeof count) >= 0) {
                const std::lock_guard<std::mutex> lock(mpd.mutex);
                if (mpd.ending)
                    return;
            }
        }
        if (!waited[0].revents)
            continue;
        const int client = accept4(mpd.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            const std::lock_guard<std::mutex> lock(mpd.mutex);
            ++mpd.connections;
        }
        // Further clients wait in the listen queue until this one hangs up.
        const bool goOn = ServeSlowly(mpd, client);
        close(client);
        if (!goOn)
            return;
    }
}

void Poke(SlowMpd& mpd) {
    const std::uint64_t one = 1;
    if (write(mpd.control, &one, sizeof one) < 0)
        return; // the counter is full of pokes already
}

} // namespace

// On false, what was already opened stays in `mpd` for StopSlowMpd to release. On true, the thread
// holds a reference to `mpd`, which must neither move nor go away before StopSlowMpd.
bool StartSlowMpd(SlowMpd& mpd, std::chrono::milliseconds pause, const SlowMpdState& player) {
    mpd.pause = pause;
    mpd.player = player;
    mpd.folder = MakeScratchFolder("slow-mpd");
    if (mpd.folder.empty())
        return false;
    mpd.socketPath = mpd.folder + "/socket";
    mpd.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    mpd.control = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const std::optional<UnixAddress> address = UnixAddressOf(mpd.socketPath);
    if (mpd.listener < 0 || mpd.control < 0 || !address)
        return false;
    if (bind(mpd.listener, address->get(), address->size) != 0 || listen(mpd.listener, 4) != 0)
        return false;
    // Set before the thread starts, so no lock is needed yet.
    mpd.player.since = SteadyClock::now();
    mpd.server = std::thread([&mpd] { ServeClients(mpd); });
    return true;
}

void ChangeSlowMpd(SlowMpd& mpd, const SlowMpdState& player) {
    {
        // Player and news change under one lock, so a woken server sees both. `since` is set here,
        // whatever the caller gave.
        const std::lock_guard<std::mutex> lock(mpd.mutex);
        mpd.player = player;
        mpd.player.since = SteadyClock::now();
        ++mpd.newsToTell;
    }
    Poke(mpd);
}

std::vector<std::string> AskedOfSlowMpd(SlowMpd& mpd) {
    const std::lock_guard<std::mutex> lock(mpd.mutex);
    return mpd.asked;
}

int ConnectionsToSlowMpd(SlowMpd& mpd) {
    const std::lock_guard<std::mutex> lock(mpd.mutex);
    return mpd.connections;
}

void StopSlowMpd(SlowMpd& mpd) {
    if (mpd.server.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mpd.mutex);
            mpd.ending = true;
        }
        // Wakes the thread from a poll that has no timeout. The descriptors are closed only after
        // the join, since the thread uses them until it ends.
        Poke(mpd);
        mpd.server.join();
    }
    // The -1 keeps a second call from closing a number that has since been given to something
    // else.
    for (int* descriptor : {&mpd.listener, &mpd.control}) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
    RemoveScratchFolder(mpd.folder);
    mpd.folder.clear();
}
