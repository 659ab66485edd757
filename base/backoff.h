// The back-off between tries to reach a player that was lost: each failure doubles the pause
// before the next try, up to the longest; a success starts it again from the first.
#pragma once

#include <algorithm>
#include <chrono>

struct Backoff {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
    std::chrono::milliseconds pause = first;

    // The pause after this failure; the next failure's is twice as long.
    std::chrono::milliseconds Failed() {
        const std::chrono::milliseconds now = pause;
        pause = std::min(pause * 2, longest);
        return now;
    }
    void Succeeded() { pause = first; }
};
