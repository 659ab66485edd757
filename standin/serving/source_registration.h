// The source in the serving loop: its one descriptor and its timer registered, both asked of the
// source's part before each turn, since a reply (which may start a re-read) changes them as its
// handlers do. A song or a fixed reply has neither, and asking costs nothing.
#pragma once

#include <functional>
#include <vector>

#include "base/event_loop.h"
#include "base/loop_turn.h"

struct SourceRegistration {
    LoopPart* part = nullptr;
    std::vector<PollEntry> entries; // what the part asked for at the last look
    LoopWatch watch;
    LoopTimer timer;
    std::function<void()> ran; // after each of its handlers and its wake: news for the followers
};

// Registers the source's part with `loop`, `ran` called each time it runs.
void RegisterSource(EventLoop& loop, SourceRegistration& source, LoopPart& part,
                    std::function<void()> ran);
// Asks the part what it wants polled and when it must be woken: before each turn. Throws a
// StandinFailure with ExitCannotServe when it asks for more than one descriptor.
void LookAtSource(SourceRegistration& source);
