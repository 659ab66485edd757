#include "standin/serving/clients.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/standin_failure.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/serving/source_reply.h"

namespace {

bool IsRequest(const unsigned char* message, ssize_t size) {
    return size == static_cast<ssize_t>(RawInfoRequestSize) &&
           std::memcmp(message, RawInfoRequestBytes, RawInfoRequestSize) == 0;
}

bool IsFollowRequest(const unsigned char* message, ssize_t size) {
    return size == static_cast<ssize_t>(FollowRequestSize) &&
           std::memcmp(message, FollowRequestBytes, FollowRequestSize) == 0;
}

bool FromSameUser(int client) {
    // The player never changes its user.
    static const uid_t self = geteuid();
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == self;
}

std::size_t HeldCount(const HeldClients& clients) {
    return static_cast<std::size_t>(std::count_if(clients.held.begin(), clients.held.end(),
                                                  [](const Client& c) { return !c.letGo; }));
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

// Reads one message: a client that sends many is read once a turn, as every other is.
void ReadMessage(Client& client, SteadyTime now) {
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
    if (IsFollowRequest(message, size)) {
        client.follows = true;
        return;
    }
    if (!IsRequest(message, size))
        return;
    client.waiting = true;
    client.askedAt = now;
}

// Makes room for one more by letting go of the client silent longest among those that wait for
// no reply: a tool that has asked is never the one let go. False when there is none such.
bool LetTheLongestSilentGo(HeldClients& clients) {
    Client* longest = nullptr;
    for (Client& client : clients.held)
        if (!client.letGo && !client.waiting && !client.follows &&
            (!longest || client.lastHeard < longest->lastHeard))
            longest = &client;
    if (!longest)
        return false;
    longest->letGo = true;
    longest->socket.reset(); // its descriptor is wanted now
    return true;
}

// Frees a descriptor for a newcomer: that of a client let go in this turn and not yet closed, or
// else that of the client silent longest of those that wait for no reply. False when neither is
// held.
bool FreeADescriptor(HeldClients& clients) {
    for (Client& client : clients.held)
        if (client.letGo && client.socket) {
            client.socket.reset();
            return true;
        }
    return LetTheLongestSilentGo(clients);
}

// A client that waits is answered in this turn or the next, and may be let go after: the
// descriptors it holds are not scarce for long.
bool OneWaits(const HeldClients& clients) {
    return std::any_of(clients.held.begin(), clients.held.end(),
                       [](const Client& c) { return !c.letGo && c.waiting; });
}

// Wanting a descriptor, accept fails before it looks at the queue: whether a client waits there
// is asked of the listener, so that no client is let go for a queue found empty.
bool OneWaitsToBeTaken(int listener) {
    pollfd queue{listener, POLLIN, 0};
    return poll(&queue, 1, 0) > 0 && (queue.revents & POLLIN) != 0;
}

bool IsPassingAcceptFailure(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO;
}

bool IsScarcityFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// When a client that waits for no reply must next be looked at for its bounds.
SteadyTime NextBound(const Client& client) {
    return std::min(client.connected + ClientHoldBound, client.lastHeard + ClientSilenceBound);
}

void KeepClientToBounds(Client& client, SteadyTime now) {
    if (now >= client.connected + ClientHoldBound ||
        (!client.waiting && now >= client.lastHeard + ClientSilenceBound))
        client.letGo = true;
}

} // namespace

bool CanTakeAClient(const HeldClients& clients) {
    return HeldCount(clients) < static_cast<std::size_t>(MostClients) ||
           std::any_of(clients.held.begin(), clients.held.end(),
                       [](const Client& c) { return !c.letGo && !c.waiting && !c.follows; });
}

// A tool sends its request as soon as it connects: each new client's first message is read as it
// is taken, rather than a turn later.
void AcceptClients(HeldClients& clients, int listener, SteadyTime now) {
    for (int accepted = 0; accepted < MostAcceptsPerTurn; ++accepted) {
        if (!CanTakeAClient(clients))
            return; // every one held waits for its reply; the listener waits till one has it
        OwnedFd client(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (IsPassingAcceptFailure(error))
                continue;
            if (IsScarcityFailure(error)) {
                if (!OneWaitsToBeTaken(listener))
                    return;
                if (FreeADescriptor(clients))
                    continue;
                // The listener rests only while no descriptor can be freed: with a client
                // that waits, the turn after its answer takes the newcomer.
                if (!OneWaits(clients))
                    clients.acceptPausedUntil = now + AcceptPause;
                return;
            }
            errno = error;
            throw CannotServe(SystemError("cannot take a client"));
        }
        if (!FromSameUser(client.get()))
            continue;
        // Room is made once a client came for it, never for a queue found empty.
        if (HeldCount(clients) >= static_cast<std::size_t>(MostClients))
            LetTheLongestSilentGo(clients);
        clients.held.push_back(Client{std::move(client), now, now, {}, false, false, false});
        ReadMessage(clients.held.back(), now);
    }
}

void TakeClientEvents(Client& client, short events, SteadyTime now) {
    if (client.letGo)
        return;
    // A client that hung up can take no reply: what it sent before is not read.
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        client.letGo = true;
    else if ((events & POLLIN) != 0 && !client.waiting && !client.follows)
        ReadMessage(client, now);
}

void HandOverFollowers(HeldClients& clients, const Source& source, SteadyTime now) {
    for (Client& client : clients.held) {
        if (client.letGo || !client.follows)
            continue;
        client.follows = false;
        if (!clients.followers)
            continue; // dropped, as any other message
        TakeFollower(*clients.followers, std::move(client.socket), source, now);
        client.letGo = true;
    }
}

void ForgetThoseLetGo(HeldClients& clients) {
    std::erase_if(clients.held, [](const Client& client) { return client.letGo; });
}

// Not the requests of this turn: a client that hung up before they came may not have been seen
// yet, and an answered client is held beside none that left before it. A client held alone is
// beside nobody, and is answered at once.
void AnswerRequests(HeldClients& clients, Source& source, SteadyTime now) {
    const bool alone = clients.held.size() == 1;
    std::optional<std::string> reply;
    for (Client& client : clients.held) {
        if (!client.waiting || (client.askedAt == now && !alone))
            continue;
        if (!reply)
            reply = ReplyNowOrIdle(source, now, Asker::Request);
        Answer(client, *reply, now);
    }
}

void KeepToBounds(HeldClients& clients, SteadyTime now) {
    for (Client& client : clients.held)
        if (!client.letGo)
            KeepClientToBounds(client, now);
}

std::optional<SteadyTime> NextClientWake(const HeldClients& clients) {
    std::optional<SteadyTime> wake = clients.acceptPausedUntil;
    for (const Client& client : clients.held) {
        // A request is answered in this turn or the next, which does not wait.
        wake = Sooner(wake, client.waiting || client.follows || client.letGo ? AtOnce
                                                                             : NextBound(client));
    }
    return wake;
}

LoopPart ClientsPart(HeldClients& clients, const OwnedFd& listener, Source& source) {
    LoopPart part;
    part.descriptors = [&clients, &listener] {
        std::vector<PollEntry> entries;
        if (!clients.acceptPausedUntil && CanTakeAClient(clients))
            entries.push_back(
                {listener.get(), POLLIN, [&clients, &listener](short, SteadyTime now) {
                     AcceptClients(clients, listener.get(), now);
                 }});
        for (Client& client : clients.held)
            // A client that waits for its reply is not read until it has it.
            if (!client.letGo)
                entries.push_back(
                    {client.socket.get(),
                     static_cast<short>(client.waiting || client.follows ? 0 : POLLIN),
                     [&client](short events, SteadyTime now) {
                         TakeClientEvents(client, events, now);
                     }});
        return entries;
    };
    part.nextWake = [&clients] { return NextClientWake(clients); };
    part.onWake = [&clients, &source](SteadyTime now) {
        if (clients.acceptPausedUntil && now >= *clients.acceptPausedUntil)
            clients.acceptPausedUntil.reset();
        // Those gone are let go before anyone is answered: a client that has its answer is held
        // beside none that left before it came.
        ForgetThoseLetGo(clients);
        HandOverFollowers(clients, source, now);
        AnswerRequests(clients, source, now);
        KeepToBounds(clients, now);
        ForgetThoseLetGo(clients);
    };
    return part;
}
