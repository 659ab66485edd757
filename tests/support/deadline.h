// Waits that end at a deadline: what is left of it, in the whole milliseconds poll(2) takes.
#pragma once

#include <chrono>

// Rounded up, so a wait never ends before the deadline; 0 once it has passed.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
