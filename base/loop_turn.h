// The parts of the serving loop and the loop's one turn. Every part (the stop signals, the
// listener and its clients, the pipe's watch, the source) has one shape: the descriptors it wants
// polled, each with its handler, and the time it must be woken at though none is ready. The loop
// walks a list of parts; the stand-in and every test that drives a part run the same turn.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/steady_time.h"

// One descriptor to poll, with the events it waits for (POLLIN, POLLOUT) and what to do with the
// events that came.
struct PollEntry {
    int descriptor = -1;
    short events = 0;
    std::function<void(short revents, SteadyTime now)> onReady;
};

// Each member is, by default, what a part with nothing to do has: nothing to poll and nothing to
// wake for. Both are asked again before every poll, as they change with what the part holds.
struct LoopPart {
    std::function<std::vector<PollEntry>()> descriptors = [] { return std::vector<PollEntry>{}; };
    // When the part must be woken though nothing is ready (a time-out, a pause's end, a request
    // to answer: AtOnce); nothing when it waits for events alone.
    std::function<std::optional<SteadyTime>()> nextWake = [] {
        return std::optional<SteadyTime>{};
    };
    // Called once its wake time has come.
    std::function<void(SteadyTime now)> onWake = [](SteadyTime) {};
};

// One turn: waits until a descriptor of the parts is ready or the soonest of their wakes and
// `until` has come; hands each ready descriptor to its handler; then wakes, in the list's order,
// each part whose time has come, its wake asked again after the handlers ran (they may have moved
// it). Every handler and wake of the turn is given the same time, taken once after the wait.
// Hands out nothing more once `*stopped` holds. False when a signal cut the wait short. Throws a
// StandinFailure with ExitCannotServe when waiting fails for good.
bool TurnParts(const std::vector<LoopPart*>& parts, std::optional<SteadyTime> until,
               const bool* stopped = nullptr);
