#include "source_turns.h"

#include <algorithm>
#include <vector>

#include <poll.h>

#include "standin/base/steady_time.h"

namespace {

// One turn, waiting at most until `until`.
void TurnOnce(Source& source, SteadyTime until) {
    const std::vector<Watch> watches = source.watches();
    const SteadyTime end = *Sooner(source.nextWake(), until);
    std::vector<pollfd> waited;
    for (const Watch& watch : watches)
        waited.push_back({watch.descriptor, watch.events, 0});
    const int ready = poll(waited.data(), waited.size(), MillisecondsUntil(end));
    const SteadyTime now = SteadyClock::now();
    for (std::size_t index = 0; ready > 0 && index < waited.size(); ++index)
        if (waited[index].revents)
            watches[index].onReady(waited[index].revents, now);
    // Asked again: what was ready may have moved it.
    if (const std::optional<SteadyTime> due = source.nextWake(); due && now >= *due)
        source.onWake(now);
}

} // namespace

bool TurnSourceUntil(Source& source, const std::function<bool()>& done,
                     std::chrono::milliseconds bound) {
    const SteadyTime deadline = SteadyClock::now() + bound;
    // `done` may hang on what the source does not poll (what the scripted MPD has noted): each
    // turn waits a slice at most before it is asked again.
    while (!done()) {
        if (SteadyClock::now() >= deadline)
            return false;
        TurnOnce(source, std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(10)));
    }
    return true;
}

void TurnSourceFor(Source& source, std::chrono::milliseconds span) {
    const SteadyTime end = SteadyClock::now() + span;
    while (SteadyClock::now() < end)
        TurnOnce(source, end);
}
