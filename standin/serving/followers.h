// The followers: clients that sent a follow request, and are sent the record (or, for the song
// request, the song message) at once and again each time its bytes change (news of the player, a
// change of song or player, a seek, each whole second of the position while it plays), and never
// otherwise. Held apart from the tools, by a bound of their own (MostFollowers), for as long as
// they stay. With the source's news noted, they are one part of the serving loop (each follower's
// descriptor registered, and the followers' timer), which nothing wakes while none is held, or
// while the record cannot change (the player pauses and tells nothing).
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_loop.h"
#include "base/owned_fd.h"
#include "standin/sources/source.h"

// What a follower asked to be sent.
enum class Following { Record, Song };

struct Follower {
    OwnedFd socket;
    Following following = Following::Record;
    std::string given;         // the newest record or message given to it: sent, or waiting to be
    bool waitsForRoom = false; // `given` is sent once the follower has read what it was sent
    bool hearsNothing = false; // it shut its side for sending: only its hang-up is watched
    bool gone = false;         // hung up, or failed; forgotten once the part is woken
    std::size_t heldSize = 0;  // the size its send buffer was last made to hold
    LoopWatch watch = {};      // its registration: its hang-up, and room while a record waits
};

struct HeldFollowers {
    // A list, so that a follower stays where its registration is while others come and go.
    std::list<Follower> held;
    // The places of those gone, kept for those to come, as the loop's contract asks of a
    // registration through the turn that cancels it.
    std::list<Follower> spare;
    // The source ran in this turn (its handlers or its wake): the record may have changed.
    bool sourceTookNews = false;
    // When the record next changes by the clock alone, as the source told at the last look.
    std::optional<SteadyTime> nextChange;
    // The loop the followers are registered with (none: they are not, as a test holds them), and
    // the followers' timer.
    EventLoop* loop = nullptr;
    LoopTimer timer;
};

// How many followers are held at most with this limit of descriptors (ulimit -n; none: no
// limit): MostFollowers, or fewer, so that DescriptorsKeptFromFollowers stay free for the
// stand-in's own and the tools.
std::size_t MostFollowersWithin(std::optional<std::size_t> descriptorLimit);
// The process's limit of descriptors now (its soft limit), or none.
std::optional<std::size_t> FollowersDescriptorLimit();

// Holds a client that sent a follow request, and sends it what it follows at once; past the
// bound (MostFollowersWithin the descriptor limit now, for both kinds together) it is refused
// (hung up on), which is said once on stderr.
void TakeFollower(HeldFollowers& followers, OwnedFd socket, Following following,
                  const Source& source, SteadyTime now);
// Gives each follower of `following` the record or message unless it was the last it was given.
// Never waits: one that has not read what it was sent keeps only this newest one, sent once it
// has room.
void GiveRecord(HeldFollowers& followers, std::string_view record,
                Following following = Following::Record);
// A follower's descriptor is ready: sends what waits for room, drops what it sent, or notes that
// it has gone.
void TakeFollowerEvents(Follower& follower, short events);
// When the followers must be looked at though none is ready: at once after the source took news
// or one has gone, else when the record next changes by the clock; nothing while none is held.
std::optional<SteadyTime> NextFollowersWake(const HeldFollowers& followers);
// The followers' wake: forgets those gone, and gives the record anew when the source took news or
// its next change by the clock has come; the record is made by source.replyNow as a tool's reply
// is, for the followers (whose looks start the source's re-reads too, at their own interval).
void WakeFollowers(HeldFollowers& followers, const Source& source, SteadyTime now);
// The source ran (a handler, its wake): the record may have changed.
void NoteSourceNews(HeldFollowers& followers);
// Registers the followers' timer with `loop`, and each follower taken from then on: each polled
// for its hang-up, and for room while a record waits for it.
void RegisterFollowers(EventLoop& loop, HeldFollowers& followers, const Source& source);
