/*
 * Runs one poll turn over parts that describe themselves through callbacks. The entries are
 * gathered anew on each call and stay in step with the pollfd array, so that the events in
 * polled[i] go to the handler of entries[i]. Wake times are asked for twice, first to bound the
 * wait and then to decide whom to wake.
 */
#include "base/loop_turn.h"

#include <cerrno>

#include <poll.h>

#include "base/standin_failure.h"

bool TurnParts(const std::vector<LoopPart*>& parts, std::optional<SteadyTime> until,
               const bool* stopped) {
    const auto stop = [stopped] { return stopped && *stopped; };
    std::vector<PollEntry> entries;
    std::optional<SteadyTime> wake = until;
    for (LoopPart* part : parts) {
        // The returned vector lives until this loop ends, so its handlers can be moved out instead
        // of copied.
        for (PollEntry& entry : part->descriptors())
            entries.push_back(std::move(entry));
        wake = Sooner(wake, part->nextWake());
    }
    std::vector<pollfd> polled;
    polled.reserve(entries.size());
    for (const PollEntry& entry : entries)
        polled.push_back({entry.descriptor, entry.events, 0});
    if (poll(polled.data(), polled.size(), PollTimeout(wake, SteadyClock::now())) < 0) {
        // The turn ends here before any part is woken, even one that is already due.
        if (errno == EINTR)
            return false;
        throw CannotServe(SystemError("cannot wait for clients"));
    }
    const SteadyTime now = SteadyClock::now();
    for (std::size_t i = 0; i < entries.size() && !stop(); ++i)
        if (polled[i].revents != 0)
            entries[i].onReady(polled[i].revents, now);
    for (LoopPart* part : parts) {
        if (stop())
            break;
        if (const std::optional<SteadyTime> due = part->nextWake(); due && now >= *due)
            part->onWake(now);
    }
    return true;
}
