// Where a player is now, from where it said it was: the one rule of every source.
#pragma once

#include <chrono>

#include "standin/base/steady_time.h"

struct HeardPosition {
    std::chrono::microseconds position{}; // as the player told it
    SteadyTime heardAt{};                 // when it told it
    bool playing = false;
    double rate = 1.0;                  // how fast it plays
    std::chrono::microseconds length{}; // 0 or below: none known
};

// The position at `now`: advanced since it was heard, at the rate, while playing; never below
// zero nor before it was heard, and never past the length (a position heard past it stays there).
std::chrono::microseconds RunningPosition(const HeardPosition& heard, SteadyTime now);
