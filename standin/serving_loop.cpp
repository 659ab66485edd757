#include "standin/serving_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "player_wire.h"
#include "standin/source_worker.h"
#include "standin/standin_failure.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// After a failed accept for want of descriptors or memory with no client to let go, wait a
// little before the next.
constexpr Milliseconds AcceptPause{100};
// Clients taken from the listener's queue in one turn, so that a burst does not hold up those
// already held; the rest are taken in the turns after.
constexpr int MostAcceptsPerTurn = 64;

struct Client {
    OwnedFd socket;
    Clock::time_point connected;
    Clock::time_point lastHeard; // its last message or reply, or when it connected
    Clock::time_point asked;     // when its request came, while it waits for the source
    std::uint64_t askedInTurn = 0;
    bool waiting = false;
    bool letGo = false;
};

bool IsRequest(const unsigned char* message, ssize_t size) {
    return size == static_cast<ssize_t>(RawInfoRequestSize) &&
           std::memcmp(message, RawInfoRequestBytes, RawInfoRequestSize) == 0;
}

// Where the replies come from: a source that may keep a request waiting runs on the worker, and
// one that answers at once is asked in the loop, which spares each request two wake-ups across
// threads.
struct Source {
    const ReplyMaker& makeReply;
    std::optional<SourceWorker> worker;
};

bool FromSameUser(int client) {
    // The player never changes its user.
    static const uid_t self = geteuid();
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == self;
}

// True when the client took the reply as one message. Never waits: a client that leaves its
// replies unread is let go.
bool SendReply(int client, const std::string& reply) {
    for (;;) {
        if (send(client, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void Answer(Client& client, const std::string& reply, Clock::time_point now) {
    client.waiting = false;
    client.lastHeard = now;
    if (!SendReply(client.socket.get(), reply))
        client.letGo = true;
}

// Reads one message: a client that sends many is read once a turn, as every other is.
void ReadMessage(Client& client, Source& source, Clock::time_point now, std::uint64_t turn) {
    // One byte more than the request is enough to tell it from a longer message; MSG_TRUNC gives
    // the whole message's size, and the rest of it is dropped.
    unsigned char message[16];
    const ssize_t size =
        recv(client.socket.get(), message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (size <= 0) {
        client.letGo = true; // closed (an empty message reads the same), or failed
        return;
    }
    client.lastHeard = now;
    if (!IsRequest(message, size))
        return;
    client.waiting = true;
    client.asked = now;
    client.askedInTurn = turn;
    if (source.worker)
        AskSource(*source.worker);
}

// A source that answers at once answers the requests taken in a turn before this one, all with
// one reply. Not those of this turn: a client that hung up before they came may not have been
// seen yet, and an answered client is held beside none that left before it. A client held alone
// is beside nobody, and is answered at once.
void AnswerAtOnce(std::vector<Client>& clients, const ReplyMaker& makeReply, Clock::time_point now,
                  std::uint64_t turn) {
    const bool alone = clients.size() == 1;
    std::optional<std::string> reply;
    for (Client& client : clients) {
        if (!client.waiting || (client.askedInTurn == turn && !alone))
            continue;
        if (!reply)
            reply = ReplyOrIdle(makeReply);
        Answer(client, *reply, now);
    }
}

// When the client must next be looked at for its bounds.
Clock::time_point NextBound(const Client& client) {
    const Clock::time_point heldUntil = client.connected + Milliseconds(ClientTurnBoundMs);
    if (client.waiting)
        return std::min(heldUntil, client.asked + Milliseconds(SourceBoundMs));
    return std::min(heldUntil, client.lastHeard + Milliseconds(ClientSilenceBoundMs));
}

void KeepToBounds(Client& client, Clock::time_point now, const std::string& idle) {
    if (client.waiting && now >= client.asked + Milliseconds(SourceBoundMs))
        Answer(client, idle, now);
    if (now >= client.connected + Milliseconds(ClientTurnBoundMs) ||
        (!client.waiting && now >= client.lastHeard + Milliseconds(ClientSilenceBoundMs)))
        client.letGo = true;
}

// Makes room for one more by letting go of the client silent longest; false when none is held.
bool LetTheLongestSilentGo(std::vector<Client>& clients) {
    const auto longest =
        std::min_element(clients.begin(), clients.end(), [](const Client& a, const Client& b) {
            return a.lastHeard < b.lastHeard;
        });
    if (longest == clients.end())
        return false;
    clients.erase(longest);
    return true;
}

bool IsPassingAcceptFailure(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO;
}

bool IsScarcityFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Takes the clients waiting in the listener's queue; gives when to try again after a scarcity
// that no client could be let go for. A tool sends its request as soon as it connects: each new
// client's first message is read as it is taken, rather than a turn later.
std::optional<Clock::time_point> AcceptClients(int listener, std::vector<Client>& clients,
                                               Source& source, Clock::time_point now,
                                               std::uint64_t turn) {
    for (int accepted = 0; accepted < MostAcceptsPerTurn; ++accepted) {
        OwnedFd client(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return std::nullopt;
            if (IsPassingAcceptFailure(error))
                continue;
            if (IsScarcityFailure(error)) {
                if (LetTheLongestSilentGo(clients))
                    continue;
                return now + AcceptPause;
            }
            errno = error;
            throw CannotServe(SystemError("cannot take a client"));
        }
        if (!FromSameUser(client.get()))
            continue;
        if (clients.size() >= static_cast<std::size_t>(MostClients))
            LetTheLongestSilentGo(clients);
        clients.push_back(Client{std::move(client), now, now, {}, 0, false, false});
        ReadMessage(clients.back(), source, now, turn);
        if (!source.worker && clients.size() == 1)
            AnswerAtOnce(clients, source.makeReply, now, turn);
    }
    return std::nullopt;
}

int MillisecondsUntil(Clock::time_point deadline, Clock::time_point now) {
    const auto left = std::chrono::ceil<Milliseconds>(deadline - now);
    return static_cast<int>(std::clamp<Milliseconds::rep>(left.count(), 0, 60000));
}

} // namespace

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

void ServeUntilStopped(int listener, int stopSignals, const ReplyMaker& makeReply,
                       bool sourceMayWait) {
    const std::string idle = IdleRecord();
    Source source{makeReply, std::nullopt};
    if (sourceMayWait)
        source.worker.emplace(StartSourceWorker(makeReply));
    std::vector<Client> clients;
    std::optional<Clock::time_point> acceptPausedUntil;
    std::vector<pollfd> waited;
    for (std::uint64_t turn = 1;; ++turn) {
        Clock::time_point now = Clock::now();
        if (acceptPausedUntil && now >= *acceptPausedUntil)
            acceptPausedUntil.reset();
        Clock::time_point wakeAt = now + std::chrono::seconds(60);
        waited.assign({{stopSignals, POLLIN, 0},
                       {source.worker ? SourceReadyDescriptor(*source.worker) : -1, POLLIN, 0},
                       {acceptPausedUntil ? -1 : listener, POLLIN, 0}});
        if (acceptPausedUntil)
            wakeAt = std::min(wakeAt, *acceptPausedUntil);
        for (const Client& client : clients) {
            // A client that waits for its reply is not read until it has it.
            waited.push_back(
                {client.socket.get(), static_cast<short>(client.waiting ? 0 : POLLIN), 0});
            // A request for a source that answers at once is answered in the next turn, which
            // does not wait.
            wakeAt = std::min(wakeAt, client.waiting && !source.worker ? now : NextBound(client));
        }
        if (poll(waited.data(), waited.size(), MillisecondsUntil(wakeAt, now)) < 0) {
            if (errno == EINTR)
                continue;
            throw CannotServe(SystemError("cannot wait for clients"));
        }
        if (waited[0].revents != 0)
            return;
        now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            const short events = waited[i + 3].revents;
            // A client that hung up can take no reply: what it sent before is not read.
            if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                client.letGo = true;
            else if ((events & POLLIN) != 0 && !client.waiting)
                ReadMessage(client, source, now, turn);
        }
        // Those gone are let go before anyone is answered: a client that has its answer is held
        // beside none that left before it came.
        const auto letGo = [](const Client& client) { return client.letGo; };
        std::erase_if(clients, letGo);
        if (!source.worker) {
            AnswerAtOnce(clients, makeReply, now, turn);
        } else if (waited[1].revents != 0) {
            if (const std::optional<std::string> reply = TakeSourceReply(*source.worker))
                for (Client& client : clients)
                    if (client.waiting)
                        Answer(client, *reply, now);
        }
        for (Client& client : clients)
            if (!client.letGo)
                KeepToBounds(client, now, idle);
        std::erase_if(clients, letGo);
        if (waited[2].revents != 0)
            acceptPausedUntil = AcceptClients(listener, clients, source, now, turn);
    }
}
