// Waiting for an event by checking for it again and again, within a bound that only a failure
// reaches.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/steady_time.h"

// Checks `done` until it holds, `pause` apart, for up to `bound`; gives whether it held. A check
// that takes its own time (a run of the tool) needs no pause.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    const SteadyTime deadline = SteadyClock::now() + bound;
    while (!done()) {
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}
