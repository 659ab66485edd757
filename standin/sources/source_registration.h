// The source in the serving loop: its one descriptor and its timer registered, their handlers set
// once, and what they wait for asked of the source's part before each turn, since a reply (which
// may start a re-read) changes it as the source's handlers do. A song or a fixed reply waits for
// nothing. Asking allocates nothing.
#pragma once

#include <functional>

#include "base/event_loop.h"
#include "standin/sources/source.h"

struct SourceRegistration {
    SourcePart* part = nullptr;
    LoopWatch watch;
    LoopTimer timer;
    std::function<void()> ran; // after each of its handlers and its wake: news for the followers
};

// Registers the source's part with `loop`, `ran` called each time it runs.
void RegisterSource(EventLoop& loop, SourceRegistration& source, SourcePart& part,
                    std::function<void()> ran);
// Asks the part what it waits for: before each turn.
void LookAtSource(SourceRegistration& source);
// One turn of the source alone, waiting until `until` at most, as the start's wait turns it (for
// those that drive a source by itself). False, with errno set, when waiting fails for good.
bool TurnSourceAlone(SourcePart& part, SteadyTime until);
