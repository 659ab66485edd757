// The clients the player holds: taken from the listener, read once a turn each, answered from one
// place, and let go by their bounds, when they leave, or to make room for a newer one.
#pragma once

#include <cstdint>
#include <list>
#include <optional>

#include "standin/base/owned_fd.h"
#include "standin/sources/source.h"

struct Client {
    OwnedFd socket;
    SteadyTime connected;
    SteadyTime lastHeard; // its last message or reply, or when it connected
    std::uint64_t askedInTurn = 0;
    bool waiting = false;
    bool letGo = false; // closed, or to be; gone from the list at the end of the turn
};

struct HeldClients {
    // A list, so that a client stays where its watch points while others come and go in a turn.
    std::list<Client> held;
    std::uint64_t turn = 0; // the loop's turn, counted from 1
    std::optional<SteadyTime> acceptPausedUntil;
};

// True while a client taken now could be held: below the bound, or with one to let go for it.
bool CanTakeAClient(const HeldClients& clients);
// Takes the clients waiting in the listener's queue, up to MostAcceptsPerTurn, and reads the
// first message of each. Throws a StandinFailure with ExitCannotServe when taking fails for good.
void AcceptClients(HeldClients& clients, int listener, SteadyTime now);
// A client's descriptor is ready: reads its message, or notes that it has gone.
void TakeClientEvents(HeldClients& clients, Client& client, short events, SteadyTime now);
// Drops the clients let go in this turn.
void ForgetThoseLetGo(HeldClients& clients);
// The one place replies leave: answers the requests that may be answered now, all with one reply
// from `source` (see clients.cpp for which).
void AnswerRequests(HeldClients& clients, Source& source, SteadyTime now);
// Lets go of those silent or held past their bounds.
void KeepToBounds(HeldClients& clients, SteadyTime now);
// When the clients must next be looked at though none speaks: at once while a request waits, else
// at the soonest bound; nothing when none is held.
std::optional<SteadyTime> NextClientWake(const HeldClients& clients, SteadyTime now);
