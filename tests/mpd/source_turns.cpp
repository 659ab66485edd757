#include "source_turns.h"

#include <algorithm>

#include "standin/sources/source_registration.h"

namespace {

// One turn, waiting at most until `until`.
void TurnOnce(Source& source, SteadyTime until) {
    TurnSourceAlone(source.part, until);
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
