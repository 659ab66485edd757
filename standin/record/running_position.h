// Where a player is now, from where it said it was: the one rule of every source.
#pragma once

#include <chrono>
#include <optional>

#include "base/steady_time.h"

struct HeardPosition {
    std::chrono::microseconds position{}; // as the player told it
    SteadyTime heardAt{};                 // when it told it
    bool playing = false;
    double rate = 1.0;                  // how fast it plays
    std::chrono::microseconds length{}; // 0 or below: none known
};

// The position at `now`: advanced since it was heard, at the rate, while playing; never below
// zero nor before it was heard, and never past the length (a position heard past it stays there).
// A rate below LeastMovingRate does not move it; one above MostMovingRate moves it at that rate.
std::chrono::microseconds RunningPosition(const HeardPosition& heard, SteadyTime now);

// The first instant after `now` at which the whole second of the running position changes (the
// second a record shows): nothing while paused or stopped, at a rate that does not move it, or
// once the position can pass no further whole second before the length or within the clock's
// range. At that instant RunningPosition gives the new second exactly, not a microsecond before
// it. Any times, positions and rates leave its arithmetic bounded: it never overflows, and it
// finds the instant in a bounded number of steps.
std::optional<SteadyTime> NextWholeSecond(const HeardPosition& heard, SteadyTime now);

// The position a re-read tells, taken beside the running estimate of it: one behind the estimate
// by less than a whole second (the resolution of the shown second), as an answer a few
// milliseconds behind the clock's estimate is across a second's edge, is taken no lower than the
// start of the second the estimate shows, so that the shown second never steps back for it. Any
// other is taken as told. (A seek is taken as told, and never passes through here.)
std::chrono::microseconds RereadPosition(std::chrono::microseconds told,
                                         std::chrono::microseconds estimate);
