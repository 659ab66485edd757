// The loop as a set of registrations: a part registers each descriptor it wants polled and its
// timer, changes them where its state changes (the events a descriptor waits for, the descriptor
// itself, the timer's due time), and cancels them when it is done; a registration stands until
// then. A turn waits once, hands each ready descriptor to its handler, then wakes each timer whose
// time has come. Once the loop has held as many registrations as it holds now, a turn allocates
// nothing: the handlers are set once, at registration, and the loop keeps its arrays.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <poll.h>

#include "base/steady_time.h"

// One descriptor to poll, with the events it waits for (POLLIN, POLLOUT; none: only a hang-up or
// an error is told), and what to do with the events that came. -1 is polled for nothing.
struct LoopWatch {
    int descriptor = -1;
    short events = 0;
    std::function<void(short revents, SteadyTime now)> onReady;
    bool registered = false; // kept by the loop
};

// When a part must be woken though nothing is ready (a time-out, a pause's end); none while it
// waits for events alone.
struct LoopTimer {
    std::optional<SteadyTime> due;
    std::function<void(SteadyTime now)> onDue;
    bool registered = false; // kept by the loop
};

struct EventLoop {
    std::vector<LoopWatch*> watches;
    std::vector<LoopTimer*> timers;
    // A turn's own, kept between turns so that a turn allocates nothing.
    std::vector<pollfd> polled;
    std::vector<LoopWatch*> turnWatches;
    std::vector<LoopTimer*> turnTimers;
};

// A registered watch or timer must stay where it is until it is cancelled, and through the turn
// that cancels it: a handler of that turn may be the one that cancels it. Registering what is
// registered, or cancelling what is not, changes nothing.
void Register(EventLoop& loop, LoopWatch& watch);
void Cancel(EventLoop& loop, LoopWatch& watch);
void Register(EventLoop& loop, LoopTimer& timer);
void Cancel(EventLoop& loop, LoopTimer& timer);

// One turn: waits until a registered descriptor is ready or the soonest timer is due; hands each
// ready descriptor to its handler, in the order of registration; then wakes, in that order, each
// timer whose time has come, its due time asked after the handlers ran (they may have moved it),
// and disarmed before its handler runs (which may arm it again). Every handler of the turn is
// given the same time, taken once after the wait. What a handler cancels is not handed anything
// after; what it registers waits for the next turn. Hands out nothing more once `*stopped` holds.
// False, with errno set, when waiting fails for good; a signal that cuts the wait short makes a
// turn that hands out nothing.
bool TurnLoop(EventLoop& loop, const bool* stopped = nullptr);
