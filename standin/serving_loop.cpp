#include "standin/serving_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "query/player_status.h"
#include "standin/refusal.h"

namespace {

using Clock = std::chrono::steady_clock;

// After a failed accept for want of descriptors or memory, wait a little before the next.
constexpr int AcceptPauseMs = 100;

enum class ClientEnd { LetGo, Stop };

bool IsRequest(const unsigned char* message, ssize_t size) {
    return size == TextLength(RawInfoRequest) &&
           std::memcmp(message, TextStart(RawInfoRequest), static_cast<std::size_t>(size)) == 0;
}

bool FromSameUser(int client) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// True when the client took the reply as one message.
bool SendReply(int client, const std::string& reply) {
    for (;;) {
        // Never wait: a client that leaves its replies unread loses its turn.
        if (send(client, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

ClientEnd ServeClient(int client, int stopSignals, const ReplyMaker& makeReply) {
    if (!FromSameUser(client))
        return ClientEnd::LetGo;
    const Clock::time_point turnEnd = Clock::now() + std::chrono::milliseconds(ClientTurnBoundMs);
    for (;;) {
        const int wait = std::min(ClientSilenceBoundMs, MillisecondsUntil(turnEnd));
        if (wait <= 0)
            return ClientEnd::LetGo;
        pollfd waited[2] = {{client, POLLIN, 0}, {stopSignals, POLLIN, 0}};
        const int ready = poll(waited, 2, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || waited[1].revents != 0)
            return ready < 0 ? ClientEnd::LetGo : ClientEnd::Stop;
        if (ready == 0)
            return ClientEnd::LetGo; // silent too long
        if ((waited[0].revents & POLLIN) == 0)
            return ClientEnd::LetGo; // hung up or failed
        // One byte more than the request is enough to tell it from a longer message; MSG_TRUNC
        // gives the whole message's size, and the rest of it is dropped.
        unsigned char message[16];
        const ssize_t size = recv(client, message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (size <= 0)
            return ClientEnd::LetGo; // closed (an empty message reads the same)
        if (IsRequest(message, size) && !SendReply(client, makeReply()))
            return ClientEnd::LetGo;
    }
}

bool IsPassingAcceptFailure(int error) {
    return error == EINTR || error == EAGAIN || error == ECONNABORTED || error == EPROTO;
}

bool IsScarcityFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool StopSignalCame(int stopSignals, int waitMs) {
    pollfd waited{stopSignals, POLLIN, 0};
    return poll(&waited, 1, waitMs) > 0;
}

} // namespace

int TakeStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0)
        throw Refusal{ExitCannotServe,
                      std::string("cannot block signals: ") + std::strerror(errno)};
    const int descriptor = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0)
        throw Refusal{ExitCannotServe,
                      std::string("cannot watch signals: ") + std::strerror(errno)};
    // A client gone before its reply must not end the player.
    std::signal(SIGPIPE, SIG_IGN);
    return descriptor;
}

void ServeUntilStopped(int listener, int stopSignals, const ReplyMaker& makeReply) {
    for (;;) {
        pollfd waited[2] = {{listener, POLLIN, 0}, {stopSignals, POLLIN, 0}};
        if (poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw Refusal{ExitCannotServe,
                          std::string("cannot wait for clients: ") + std::strerror(errno)};
        }
        if (waited[1].revents != 0)
            return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            const int error = errno;
            if (IsPassingAcceptFailure(error))
                continue;
            if (IsScarcityFailure(error)) {
                if (StopSignalCame(stopSignals, AcceptPauseMs))
                    return;
                continue;
            }
            throw Refusal{ExitCannotServe,
                          std::string("cannot take a client: ") + std::strerror(error)};
        }
        const ClientEnd end = ServeClient(client, stopSignals, makeReply);
        close(client);
        if (end == ClientEnd::Stop)
            return;
    }
}
