#include "standin/serving/clients.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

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

bool IsSongRequest(const unsigned char* message, ssize_t size) {
    return size == static_cast<ssize_t>(SongRequestSize) &&
           std::memcmp(message, SongRequestBytes, SongRequestSize) == 0;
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
void Answer(Client& client, std::string_view reply, SteadyTime now) {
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
    if (IsFollowRequest(message, size) || IsSongRequest(message, size)) {
        client.follows = true;
        client.followsSong = IsSongRequest(message, size);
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

// Something is due at once for it: its answer, its handing over, its forgetting.
bool IsDue(const Client& client) {
    return client.waiting || client.follows || client.letGo;
}

// One client's registrations follow its state; the clients' timer is due at once when it is.
void FollowClient(HeldClients& clients, Client& client) {
    // A client that waits for its reply is not read until it has it.
    client.watch.descriptor = client.letGo ? -1 : client.socket.get();
    client.watch.events = static_cast<short>(client.waiting || client.follows ? 0 : POLLIN);
    client.timer.due = IsDue(client) ? std::nullopt : std::optional(NextBound(client));
    if (IsDue(client))
        clients.timer.due = AtOnce;
}

void RegisterClient(HeldClients& clients, Client& client) {
    if (!clients.loop)
        return;
    // Set once for each place: a place taken again keeps its handlers.
    if (!client.watch.onReady) {
        client.watch.onReady = [&clients, &client](short events, SteadyTime now) {
            TakeClientEvents(client, events, now);
            FollowClient(clients, client);
        };
        client.timer.onDue = [&clients, &client](SteadyTime now) {
            KeepClientToBounds(client, now);
            FollowClient(clients, client);
        };
    }
    Register(*clients.loop, client.watch);
    Register(*clients.loop, client.timer);
}

// A place for a newcomer: a spare one, or else a new one at the end of the list.
Client& TakePlace(HeldClients& clients, OwnedFd socket, SteadyTime now) {
    if (clients.spare.empty())
        clients.held.emplace_back();
    else
        clients.held.splice(clients.held.end(), clients.spare, clients.spare.begin());
    Client& client = clients.held.back();
    client.socket = std::move(socket);
    client.connected = now;
    client.lastHeard = now;
    client.askedAt = {};
    client.waiting = false;
    client.follows = false;
    client.followsSong = false;
    client.letGo = false;
    RegisterClient(clients, client);
    return client;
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
        ReadMessage(TakePlace(clients, std::move(client), now), now);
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
        TakeFollower(*clients.followers, std::move(client.socket),
                     client.followsSong ? Following::Song : Following::Record, source, now);
        client.letGo = true;
    }
}

void ForgetThoseLetGo(HeldClients& clients) {
    for (auto at = clients.held.begin(); at != clients.held.end();) {
        const auto next = std::next(at);
        if (at->letGo) {
            if (clients.loop) {
                Cancel(*clients.loop, at->watch);
                Cancel(*clients.loop, at->timer);
            }
            at->socket.reset();
            clients.spare.splice(clients.spare.end(), clients.held, at);
        }
        at = next;
    }
}

// Not the requests of this turn: a client that hung up before they came may not have been seen
// yet, and an answered client is held beside none that left before it. A client held alone is
// beside nobody, and is answered at once.
void AnswerRequests(HeldClients& clients, Source& source, SteadyTime now) {
    const bool alone = clients.held.size() == 1;
    std::optional<std::string_view> reply;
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

void WakeClients(HeldClients& clients, Source& source, SteadyTime now) {
    if (clients.acceptPausedUntil && now >= *clients.acceptPausedUntil)
        clients.acceptPausedUntil.reset();
    // Those gone are let go before anyone is answered: a client that has its answer is held
    // beside none that left before it came.
    ForgetThoseLetGo(clients);
    HandOverFollowers(clients, source, now);
    AnswerRequests(clients, source, now);
    KeepToBounds(clients, now);
    ForgetThoseLetGo(clients);
    FollowClientChanges(clients);
}

void FollowClientChanges(HeldClients& clients) {
    clients.timer.due = clients.acceptPausedUntil;
    for (Client& client : clients.held)
        FollowClient(clients, client);
    const bool listens = clients.listener && !clients.acceptPausedUntil && CanTakeAClient(clients);
    clients.listening.descriptor = listens ? clients.listener->get() : -1;
    clients.listening.events = POLLIN;
}

void RegisterClients(EventLoop& loop, HeldClients& clients, const OwnedFd& listener,
                     Source& source) {
    clients.loop = &loop;
    clients.listener = &listener;
    clients.source = &source;
    clients.listening.onReady = [&clients](short, SteadyTime now) {
        AcceptClients(clients, clients.listener->get(), now);
        FollowClientChanges(clients);
    };
    clients.timer.onDue = [&clients](SteadyTime now) {
        WakeClients(clients, *clients.source, now);
    };
    Register(loop, clients.listening);
    Register(loop, clients.timer);
    for (Client& client : clients.held)
        RegisterClient(clients, client);
    FollowClientChanges(clients);
}
