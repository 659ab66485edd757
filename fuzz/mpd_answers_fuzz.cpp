// Whatever an MPD (or anything at its address) answers, through the source that follows MPD:
// its greeting, then the input as its answers, over a real Unix socket, a request's record made
// between each read. The source must never crash, leak or read out of bounds, every record must
// be 666 bytes, and the source must come to rest (the connection dropped, or waiting for news)
// once the peer has hung up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin/sources/mpd/mpd_source.h"
#include "standin/sources/source_registration.h"

namespace {

std::string socketPath;
int listener = -1;

// A listening socket in a folder of the run's own.
void Listen() {
    char folder[] = "/tmp/mpd-answers-fuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    socketPath = std::string(folder) + "/socket";
    const MpdPlace place = FindMpd(MpdAddress{socketPath, 0});
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&place.endpoints[0].address),
             place.endpoints[0].size) != 0 ||
        listen(listener, 4) != 0)
        std::abort();
}

// A source that tries MPD again at once (as after a refused command) leaves a connection in the
// queue, which the next input's source must not be taken for.
void ForgetConnectionsLeft() {
    for (pollfd queue{listener, POLLIN, 0}; poll(&queue, 1, 0) == 1; queue.revents = 0) {
        const int left = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (left < 0)
            std::abort();
        close(left);
    }
}

void Check(const std::string& record) {
    if (record.size() != 666) {
        std::fprintf(stderr, "a record of %zu bytes\n", record.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (listener < 0)
        Listen();
    Source source = MpdSource(
        {FindMpd(MpdAddress{socketPath, 0}), std::string("pass word"), [](const std::string&) {}});
    source.part.onWake(SteadyClock::now()); // connects: a Unix socket takes it at once
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        std::abort();
    const std::string answers =
        "OK MPD 0.23.5\n" + std::string(reinterpret_cast<const char*>(data), size);
    if (send(peer, answers.data(), answers.size(), MSG_NOSIGNAL) < 0)
        std::abort();
    shutdown(peer, SHUT_WR);
    // Each turn hands the source what is ready; the peer's end ends it, unless it waits for news.
    for (int turn = 0; turn < 64 && source.part.watch().descriptor >= 0; ++turn) {
        TurnSourceAlone(source.part, SteadyClock::now());
        Check(std::string(source.replyNow(SteadyClock::now(), Asker::Request)));
    }
    Check(
        std::string(source.replyNow(SteadyClock::now() + std::chrono::hours(5), Asker::Followers)));
    close(peer);
    ForgetConnectionsLeft();
    return 0;
}
