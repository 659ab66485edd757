// The stand-in's one clock, and the arithmetic of waits that end at a given time.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// A wake that is due at once: the clock's epoch, which every time it gives is past.
inline constexpr SteadyTime AtOnce{};

// The sooner of two times, either of which may be none.
inline std::optional<SteadyTime> Sooner(std::optional<SteadyTime> one,
                                        std::optional<SteadyTime> other) {
    if (!one || !other)
        return one ? one : other;
    return std::min(*one, *other);
}

// What is left from `now` until `deadline`, in the whole milliseconds that poll(2) takes: rounded
// up, so that a wait never ends before its deadline; 0 once it has passed.
inline int MillisecondsUntil(SteadyTime deadline, SteadyTime now = SteadyClock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

// poll(2)'s time-out for a wait until `wake`: none (-1) when there is nothing to wake for.
inline int PollTimeout(std::optional<SteadyTime> wake, SteadyTime now) {
    return wake ? MillisecondsUntil(*wake, now) : -1;
}
