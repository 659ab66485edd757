#include "standin/serving/serving_loop.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "standin/base/standin_failure.h"
#include "standin/serving/clients.h"

namespace {

struct Loop {
    PlayerSocket& socket;
    PipeWatch& pipe;
    int stopSignals;
    Source& source;
    HeldClients clients;
    bool stopped = false;
};

// The descriptors to poll in this turn, each with its handler.
std::vector<Watch> WatchesOf(Loop& loop) {
    std::vector<Watch> watches;
    watches.push_back(
        {loop.stopSignals, POLLIN, [&loop](short, SteadyTime) { loop.stopped = true; }});
    if (!loop.clients.acceptPausedUntil && CanTakeAClient(loop.clients))
        watches.push_back({loop.socket.listener.get(), POLLIN, [&loop](short, SteadyTime now) {
                               AcceptClients(loop.clients, loop.socket.listener.get(), now);
                           }});
    for (Client& client : loop.clients.held)
        // A client that waits for its reply is not read until it has it.
        watches.push_back({client.socket.get(), static_cast<short>(client.waiting ? 0 : POLLIN),
                           [&loop, &client](short events, SteadyTime now) {
                               TakeClientEvents(loop.clients, client, events, now);
                           }});
    for (Watch& watch : loop.source.watches())
        watches.push_back(std::move(watch));
    watches.push_back({loop.pipe.changes.get(), POLLIN,
                       [&loop](short, SteadyTime now) { TakePipeChanges(loop.pipe, now); }});
    return watches;
}

// When the loop must wake though nothing is ready; nothing when it may wait for events alone.
std::optional<SteadyTime> NextWake(const Loop& loop, SteadyTime now) {
    std::optional<SteadyTime> wake;
    for (const std::optional<SteadyTime> at :
         {loop.source.nextWake(), loop.clients.acceptPausedUntil, loop.pipe.lookAgainAt,
          NextClientWake(loop.clients, now)})
        wake = Sooner(wake, at);
    return wake;
}

// Waits until a watch is ready or the wake comes, and hands each ready descriptor to its handler
// until `stopped`. Gives the time after the wait; nothing when a signal cut the wait short.
std::optional<SteadyTime> PollAndDispatch(const std::vector<Watch>& watches,
                                          std::optional<SteadyTime> wake, SteadyTime now,
                                          std::vector<pollfd>& polled, const bool& stopped) {
    polled.clear();
    for (const Watch& watch : watches)
        polled.push_back({watch.descriptor, watch.events, 0});
    if (poll(polled.data(), polled.size(), PollTimeout(wake, now)) < 0) {
        if (errno == EINTR)
            return std::nullopt;
        throw CannotServe(SystemError("cannot wait for clients"));
    }
    now = SteadyClock::now();
    for (std::size_t i = 0; i < watches.size() && !stopped; ++i)
        if (polled[i].revents != 0)
            watches[i].onReady(polled[i].revents, now);
    return now;
}

void WakeSourceIfDue(Source& source, SteadyTime now) {
    if (const std::optional<SteadyTime> wake = source.nextWake(); wake && now >= *wake)
        source.onWake(now);
}

// One turn: wait, hand each ready descriptor to its handler, then wake what is due, answer and
// keep to the bounds.
void RunTurn(Loop& loop, std::vector<pollfd>& polled) {
    ++loop.clients.turn;
    const SteadyTime before = SteadyClock::now();
    if (loop.clients.acceptPausedUntil && before >= *loop.clients.acceptPausedUntil)
        loop.clients.acceptPausedUntil.reset();
    const std::optional<SteadyTime> after =
        PollAndDispatch(WatchesOf(loop), NextWake(loop, before), before, polled, loop.stopped);
    if (!after || loop.stopped)
        return;
    const SteadyTime now = *after;
    WakeSourceIfDue(loop.source, now);
    if (loop.pipe.lookAgainAt && now >= *loop.pipe.lookAgainAt)
        HealPipe(loop.pipe, loop.socket);
    // Those gone are let go before anyone is answered: a client that has its answer is held
    // beside none that left before it came.
    ForgetThoseLetGo(loop.clients);
    AnswerRequests(loop.clients, loop.source, now);
    KeepToBounds(loop.clients, now);
    ForgetThoseLetGo(loop.clients);
}

} // namespace

bool AwaitFirstPicture(Source& source, int stopSignals) {
    const SteadyTime until = SteadyClock::now() + FirstPictureBound;
    bool stopped = false;
    std::vector<pollfd> polled;
    for (SteadyTime now = SteadyClock::now(); !source.hasHeard() && now < until;
         now = SteadyClock::now()) {
        std::vector<Watch> watches{
            {stopSignals, POLLIN, [&stopped](short, SteadyTime) { stopped = true; }}};
        for (Watch& watch : source.watches())
            watches.push_back(std::move(watch));
        const std::optional<SteadyTime> after =
            PollAndDispatch(watches, Sooner(source.nextWake(), until), now, polled, stopped);
        if (stopped)
            return false;
        if (after)
            WakeSourceIfDue(source, *after);
    }
    return true;
}

void ServeUntilStopped(PlayerSocket& socket, PipeWatch& pipe, int stopSignals, Source& source) {
    Loop loop{socket, pipe, stopSignals, source, {}, false};
    std::vector<pollfd> polled;
    while (!loop.stopped)
        RunTurn(loop, polled);
}
