#include "standin/serving_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "player_wire.h"
#include "standin/messages.h"
#include "standin/reply_maker.h"
#include "standin/standin_failure.h"

namespace {

using Milliseconds = std::chrono::milliseconds;

// Every descriptor the loop polls, its own and the source's, with what to do when it is ready.
using Watch = SourceWatch;

struct Client {
    OwnedFd socket;
    SteadyTime connected;
    SteadyTime lastHeard; // its last message or reply, or when it connected
    SteadyTime asked;     // when its request came, while it waits for the reply
    std::uint64_t askedInTurn = 0;
    bool waiting = false;
    bool letGo = false; // closed, or to be; gone from the list at the end of the turn
};

struct Loop {
    PlayerSocket& socket;
    int stopSignals;
    Source& source;
    // A list, so that a client stays where its watch points while others come and go in a turn.
    std::list<Client> clients;
    std::uint64_t turn = 0;
    std::optional<SteadyTime> acceptPausedUntil;
    bool stopped = false;
    // Transitional (worker_source.h): the source said it still makes the reply to those waiting.
    bool sourceMakingReply = false;
};

bool IsRequest(const unsigned char* message, ssize_t size) {
    return size == static_cast<ssize_t>(RawInfoRequestSize) &&
           std::memcmp(message, RawInfoRequestBytes, RawInfoRequestSize) == 0;
}

bool FromSameUser(int client) {
    // The player never changes its user.
    static const uid_t self = geteuid();
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == self;
}

std::size_t HeldCount(const Loop& loop) {
    return static_cast<std::size_t>(std::count_if(loop.clients.begin(), loop.clients.end(),
                                                  [](const Client& c) { return !c.letGo; }));
}

// The source's reply; a source that fails outright is answered as one that plays nothing, with
// the failure said on stderr.
std::string ReplyNowOrIdle(const Source& source, SteadyTime now) {
    try {
        return source.replyNow(now);
    } catch (const std::exception& failure) {
        SayOnStderr(failure.what());
    } catch (...) {
        SayOnStderr("the source failed");
    }
    return IdleRecord();
}

// Sends the reply as one message. Never waits: a client that leaves its replies unread is let go.
void Answer(Client& client, const std::string& reply, SteadyTime now) {
    client.waiting = false;
    client.lastHeard = now;
    for (;;) {
        if (send(client.socket.get(), reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return;
        if (errno != EINTR)
            break;
    }
    client.letGo = true;
}

// The one place replies leave. The requests taken in a turn before this one are answered, all
// with one reply. Not those of this turn: a client that hung up before they came may not have
// been seen yet, and an answered client is held beside none that left before it. A client held
// alone is beside nobody, and is answered at once. A request the source has not answered within
// its bound gets the idle record.
void AnswerRequests(Loop& loop, SteadyTime now) {
    const bool requestsWait = std::any_of(loop.clients.begin(), loop.clients.end(),
                                          [](const Client& c) { return c.waiting; });
    // Transitional (worker_source.h).
    loop.sourceMakingReply =
        loop.source.stillMakingReply && loop.source.stillMakingReply(requestsWait);
    if (!requestsWait)
        return;
    const bool alone = loop.clients.size() == 1;
    std::optional<std::string> reply;
    static const std::string idle = IdleRecord();
    for (Client& client : loop.clients) {
        if (!client.waiting)
            continue;
        if (!loop.sourceMakingReply && (client.askedInTurn != loop.turn || alone)) {
            if (!reply)
                reply = ReplyNowOrIdle(loop.source, now);
            Answer(client, *reply, now);
        } else if (now >= client.asked + Milliseconds(SourceBoundMs)) {
            Answer(client, idle, now);
        }
    }
}

// Reads one message: a client that sends many is read once a turn, as every other is.
void ReadMessage(Client& client, SteadyTime now, std::uint64_t turn) {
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
}

void TakeClientEvents(Loop& loop, Client& client, short events, SteadyTime now) {
    if (client.letGo)
        return;
    // A client that hung up can take no reply: what it sent before is not read.
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        client.letGo = true;
    else if ((events & POLLIN) != 0 && !client.waiting)
        ReadMessage(client, now, loop.turn);
}

// Makes room for one more by letting go of the client silent longest among those that wait for
// no reply: a tool that has asked is never the one let go. False when there is none such.
bool LetTheLongestSilentGo(Loop& loop) {
    Client* longest = nullptr;
    for (Client& client : loop.clients)
        if (!client.letGo && !client.waiting && (!longest || client.lastHeard < longest->lastHeard))
            longest = &client;
    if (!longest)
        return false;
    longest->letGo = true;
    longest->socket.reset(); // its descriptor is wanted now
    return true;
}

// True while a client taken now could be held: below the cap, or with one to let go for it.
bool CanTakeAClient(const Loop& loop) {
    return HeldCount(loop) < static_cast<std::size_t>(MostClients) ||
           std::any_of(loop.clients.begin(), loop.clients.end(),
                       [](const Client& c) { return !c.letGo && !c.waiting; });
}

bool IsPassingAcceptFailure(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO;
}

bool IsScarcityFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Takes the clients waiting in the listener's queue. A tool sends its request as soon as it
// connects: each new client's first message is read as it is taken, rather than a turn later.
void AcceptClients(Loop& loop, SteadyTime now) {
    for (int accepted = 0; accepted < MostAcceptsPerTurn; ++accepted) {
        if (HeldCount(loop) >= static_cast<std::size_t>(MostClients) &&
            !LetTheLongestSilentGo(loop))
            return; // every one held waits for its reply; the listener waits till one has it
        OwnedFd client(
            accept4(loop.socket.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (IsPassingAcceptFailure(error))
                continue;
            if (IsScarcityFailure(error)) {
                if (LetTheLongestSilentGo(loop))
                    continue;
                loop.acceptPausedUntil = now + AcceptPause;
                return;
            }
            errno = error;
            throw CannotServe(SystemError("cannot take a client"));
        }
        if (!FromSameUser(client.get()))
            continue;
        loop.clients.push_back(Client{std::move(client), now, now, {}, 0, false, false});
        ReadMessage(loop.clients.back(), now, loop.turn);
    }
}

// When the client must next be looked at for its bounds.
SteadyTime NextBound(const Client& client) {
    const SteadyTime heldUntil = client.connected + Milliseconds(ClientTurnBoundMs);
    if (client.waiting)
        return std::min(heldUntil, client.asked + Milliseconds(SourceBoundMs));
    return std::min(heldUntil, client.lastHeard + Milliseconds(ClientSilenceBoundMs));
}

void KeepToBounds(Client& client, SteadyTime now) {
    if (now >= client.connected + Milliseconds(ClientTurnBoundMs) ||
        (!client.waiting && now >= client.lastHeard + Milliseconds(ClientSilenceBoundMs)))
        client.letGo = true;
}

std::vector<Watch> WatchesOf(Loop& loop) {
    std::vector<Watch> watches;
    watches.push_back(
        {loop.stopSignals, POLLIN, [&loop](short, SteadyTime) { loop.stopped = true; }});
    if (!loop.acceptPausedUntil && CanTakeAClient(loop))
        watches.push_back({loop.socket.listener.get(), POLLIN,
                           [&loop](short, SteadyTime now) { AcceptClients(loop, now); }});
    for (Client& client : loop.clients)
        // A client that waits for its reply is not read until it has it.
        watches.push_back({client.socket.get(), static_cast<short>(client.waiting ? 0 : POLLIN),
                           [&loop, &client](short events, SteadyTime now) {
                               TakeClientEvents(loop, client, events, now);
                           }});
    for (Watch& watch : loop.source.watches())
        watches.push_back(std::move(watch));
    return watches;
}

// When the loop must wake though nothing is ready; nothing when it may wait for events alone.
std::optional<SteadyTime> NextWake(const Loop& loop, SteadyTime now) {
    std::optional<SteadyTime> wake = loop.source.nextWake();
    const auto soonest = [&wake](SteadyTime at) { wake = wake ? std::min(*wake, at) : at; };
    if (loop.acceptPausedUntil)
        soonest(*loop.acceptPausedUntil);
    for (const Client& client : loop.clients)
        // A request the source can answer now is answered in the next turn, which does not wait.
        soonest(client.waiting && !loop.sourceMakingReply ? now : NextBound(client));
    return wake;
}

int PollTimeout(std::optional<SteadyTime> wake, SteadyTime now) {
    if (!wake)
        return -1;
    const auto left = std::chrono::ceil<Milliseconds>(*wake - now);
    return static_cast<int>(std::clamp<Milliseconds::rep>(left.count(), 0, INT_MAX));
}

// One turn: wait, hand each ready descriptor to its handler, then answer and keep to the bounds.
void RunTurn(Loop& loop, std::vector<pollfd>& polled) {
    ++loop.turn;
    SteadyTime now = SteadyClock::now();
    if (loop.acceptPausedUntil && now >= *loop.acceptPausedUntil)
        loop.acceptPausedUntil.reset();
    const std::vector<Watch> watches = WatchesOf(loop);
    polled.clear();
    for (const Watch& watch : watches)
        polled.push_back({watch.descriptor, watch.events, 0});
    if (poll(polled.data(), polled.size(), PollTimeout(NextWake(loop, now), now)) < 0) {
        if (errno == EINTR)
            return;
        throw CannotServe(SystemError("cannot wait for clients"));
    }
    now = SteadyClock::now();
    for (std::size_t i = 0; i < watches.size() && !loop.stopped; ++i)
        if (polled[i].revents != 0)
            watches[i].onReady(polled[i].revents, now);
    if (loop.stopped)
        return;
    if (const std::optional<SteadyTime> wake = loop.source.nextWake(); wake && now >= *wake)
        loop.source.onWake(now);
    // Those gone are let go before anyone is answered: a client that has its answer is held
    // beside none that left before it came.
    const auto letGo = [](const Client& client) { return client.letGo; };
    std::erase_if(loop.clients, letGo);
    AnswerRequests(loop, now);
    for (Client& client : loop.clients)
        if (!client.letGo)
            KeepToBounds(client, now);
    std::erase_if(loop.clients, letGo);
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

void ServeUntilStopped(PlayerSocket& socket, int stopSignals, Source& source) {
    Loop loop{socket, stopSignals, source, {}, 0, std::nullopt, false, false};
    std::vector<pollfd> polled;
    while (!loop.stopped)
        RunTurn(loop, polled);
}
