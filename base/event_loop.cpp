/*
 * Keeps lists of pointers to the registered watches and timers and runs one poll turn over them.
 * Register and Cancel change the live lists at any moment, even from inside a handler, while
 * TurnLoop walks copies, so that a handler cannot invalidate the walk. The registered flag ties
 * the two together: it keeps an entry from being listed twice, and it tells a running turn that an
 * entry in its copy has been cancelled.
 */
#include "base/event_loop.h"

#include <algorithm>
#include <cerrno>

namespace {

template <class Registration>
void Add(std::vector<Registration*>& registered, Registration& registration) {
    if (registration.registered)
        return;
    registration.registered = true;
    registered.push_back(&registration);
}

template <class Registration>
void Remove(std::vector<Registration*>& registered, Registration& registration) {
    if (!registration.registered)
        return;
    registration.registered = false;
    std::erase(registered, &registration);
}

std::optional<SteadyTime> SoonestDue(const std::vector<LoopTimer*>& timers) {
    std::optional<SteadyTime> soonest;
    for (const LoopTimer* timer : timers)
        soonest = Sooner(soonest, timer->due);
    return soonest;
}

} // namespace

void Register(EventLoop& loop, LoopWatch& watch) {
    Add(loop.watches, watch);
}

void Cancel(EventLoop& loop, LoopWatch& watch) {
    Remove(loop.watches, watch);
}

void Register(EventLoop& loop, LoopTimer& timer) {
    Add(loop.timers, timer);
}

void Cancel(EventLoop& loop, LoopTimer& timer) {
    Remove(loop.timers, timer);
}

bool TurnLoop(EventLoop& loop, const bool* stopped) {
    const auto stop = [stopped] { return stopped && *stopped; };
    // assign() keeps the capacity the vectors reached: no allocation once they are large enough.
    loop.turnWatches.assign(loop.watches.begin(), loop.watches.end());
    // polled[i] belongs to turnWatches[i]; both keep their order until the handlers have run, so
    // one index serves for the two.
    loop.polled.resize(loop.turnWatches.size());
    for (std::size_t i = 0; i < loop.turnWatches.size(); ++i)
        loop.polled[i] = {loop.turnWatches[i]->descriptor, loop.turnWatches[i]->events, 0};
    const int timeout = PollTimeout(SoonestDue(loop.timers), SteadyClock::now());
    if (poll(loop.polled.data(), loop.polled.size(), timeout) < 0) {
        if (errno == EINTR)
            return true;
        return false;
    }
    const SteadyTime now = SteadyClock::now();
    // The registered flag is read just before each call, since an earlier handler of this turn may
    // have cancelled this watch.
    for (std::size_t i = 0; i < loop.turnWatches.size() && !stop(); ++i)
        if (loop.polled[i].revents != 0 && loop.turnWatches[i]->registered)
            loop.turnWatches[i]->onReady(loop.polled[i].revents, now);
    loop.turnTimers.assign(loop.timers.begin(), loop.timers.end());
    for (LoopTimer* timer : loop.turnTimers) {
        if (stop())
            break;
        if (!timer->registered || !timer->due || now < *timer->due)
            continue;
        // Cleared before the call, because a reset afterwards would wipe out a due time that onDue
        // has just set.
        timer->due.reset();
        timer->onDue(now);
    }
    return true;
}
