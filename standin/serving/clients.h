// The clients the player holds: taken from the listener, read once a turn each, answered from one
// place, and let go by their bounds, when they leave, or to make room for a newer one. With the
// listener they are one part of the serving loop.
#pragma once

#include <list>
#include <optional>

#include "base/loop_turn.h"
#include "base/owned_fd.h"
#include "standin/serving/followers.h"
#include "standin/sources/source.h"

struct Client {
    OwnedFd socket;
    SteadyTime connected;
    SteadyTime lastHeard; // its last message or reply, or when it connected
    SteadyTime askedAt{}; // the turn its request came in, by the turn's time
    bool waiting = false;
    bool follows = false; // sent the follow request: handed to the followers once woken
    bool letGo = false;   // closed, or to be; gone from the list once the part is woken
};

struct HeldClients {
    // A list, so that a client stays where its poll entry points while others come and go.
    std::list<Client> held;
    std::optional<SteadyTime> acceptPausedUntil;
    // Where a client that sends the follow request goes; with none, that request is dropped as
    // any other message is.
    HeldFollowers* followers = nullptr;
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
// Drops the clients let go.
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
// The listener and the clients as one part of the loop: the listener polled while a client can be
// taken and it does not rest, each client while it waits for no reply; woken to answer, to keep
// the bounds and to forget those let go. The listener is the socket's own, which a heal of the
// pipe replaces.
LoopPart ClientsPart(HeldClients& clients, const OwnedFd& listener, Source& source);
