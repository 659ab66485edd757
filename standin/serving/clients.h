// The clients the player holds: taken from the listener, read once a turn each, answered from one
// place, and let go by their bounds, when they leave, or to make room for a newer one. With the
// listener they are one part of the serving loop: the listener and each client registered with
// it, each client with its descriptor and its timer (its bounds), and the clients' own timer for
// the work that is due at once (an answer, a follower to hand over, one to forget).
#pragma once

#include <list>
#include <optional>

#include "base/event_loop.h"
#include "base/owned_fd.h"
#include "standin/serving/followers.h"
#include "standin/sources/source.h"

struct Client {
    OwnedFd socket;
    SteadyTime connected;
    SteadyTime lastHeard; // its last message or reply, or when it connected
    SteadyTime askedAt{}; // the turn its request came in, by the turn's time
    bool waiting = false;
    bool follows = false;     // sent a follow request: handed to the followers once woken
    bool followsSong = false; // that request was the song request
    bool letGo = false;       // closed, or to be; gone from the list once the part is woken
    // Its registrations: polled for its message (for nothing while it waits: a hang-up), woken
    // at its bounds.
    LoopWatch watch = {};
    LoopTimer timer = {};
};

struct HeldClients {
    // A list, so that a client stays where its registrations are while others come and go.
    std::list<Client> held;
    // The places of those let go, kept for those to come: a client taken allocates nothing
    // once as many have been held at once.
    std::list<Client> spare;
    std::optional<SteadyTime> acceptPausedUntil;
    // Where a client that sends the follow request goes; with none, that request is dropped as
    // any other message is.
    HeldFollowers* followers = nullptr;
    // The loop the clients are registered with (none: they are not, as a test holds them), the
    // listener that a heal of the pipe replaces, and the source that answers.
    EventLoop* loop = nullptr;
    const OwnedFd* listener = nullptr;
    Source* source = nullptr;
    LoopWatch listening;
    LoopTimer timer;
};

// True while a client taken now could be held: below the bound, or with one to let go for it.
bool CanTakeAClient(const HeldClients& clients);
// Takes the clients waiting in the listener's queue, up to MostAcceptsPerTurn, and reads the
// first message of each. Short of descriptors, it frees one a held client has; the listener rests
// (acceptPausedUntil) only while none can be freed, not while a client waits for a reply it will
// have in this turn or the next. Throws a StandinFailure with ExitCannotServe when taking fails
// for good.
void AcceptClients(HeldClients& clients, int listener, SteadyTime now);
// A client's descriptor is ready: reads its message (the tool's request, or the follow request),
// or notes that it has gone.
void TakeClientEvents(Client& client, short events, SteadyTime now);
// Hands the clients that sent the follow request to the followers, who send them the record.
void HandOverFollowers(HeldClients& clients, const Source& source, SteadyTime now);
// Drops the clients let go: their places are kept for those to come.
void ForgetThoseLetGo(HeldClients& clients);
// The one place replies leave: answers the requests that may be answered now, all with one reply
// from `source`: those of a turn before this one (whose time is `now`), and the request of a
// client held alone.
void AnswerRequests(HeldClients& clients, Source& source, SteadyTime now);
// Lets go of those silent or held past their bounds.
void KeepToBounds(HeldClients& clients, SteadyTime now);
// When the clients must next be looked at though none speaks: at once while a request waits, a
// follower is to be handed over or a client is let go, else at the soonest bound or the accept
// pause's end; nothing when none is held and the listener does not rest.
std::optional<SteadyTime> NextClientWake(const HeldClients& clients);
// The work of the clients' wake: forgets those gone, hands over the followers, answers, keeps the
// bounds.
void WakeClients(HeldClients& clients, Source& source, SteadyTime now);
// The registrations follow the clients' state: the listener polled while a client can be taken
// and it does not rest, each client polled for its message while it waits for no reply (for its
// hang-up while it does) and woken at its bounds, the clients' timer due at once while a request
// waits, a follower is to be handed over or a client is let go, else at the accept pause's end.
void FollowClientChanges(HeldClients& clients);
// Registers the listener and the clients' timer with `loop`, and each client taken from then on.
// The listener is the socket's own, which a heal of the pipe replaces: FollowClientChanges after.
void RegisterClients(EventLoop& loop, HeldClients& clients, const OwnedFd& listener,
                     Source& source);
