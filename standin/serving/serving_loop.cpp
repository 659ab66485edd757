#include "standin/serving/serving_loop.h"

#include <cerrno>

#include <poll.h>

#include "base/event_loop.h"
#include "base/standin_failure.h"
#include "standin/limits.h"
#include "standin/serving/clients.h"
#include "standin/sources/source_registration.h"

namespace {

// The stop signals as a registration: a signal that came stops the loop.
void RegisterStopSignals(EventLoop& loop, LoopWatch& watch, int stopSignals, bool& stopped) {
    watch.descriptor = stopSignals;
    watch.events = POLLIN;
    watch.onReady = [&stopped](short, SteadyTime) { stopped = true; };
    Register(loop, watch);
}

// One turn, the source asked first what it wants polled and when.
void Turn(EventLoop& loop, SourceRegistration& source, const bool& stopped) {
    LookAtSource(source);
    if (!TurnLoop(loop, &stopped))
        throw CannotServe(SystemError("cannot wait for clients"));
}

} // namespace

bool AwaitFirstPicture(Source& source, int stopSignals) {
    bool stopped = false;
    EventLoop loop;
    LoopWatch stop;
    SourceRegistration registered;
    LoopTimer bound; // the first picture's bound: it ends the wait
    RegisterStopSignals(loop, stop, stopSignals, stopped);
    RegisterSource(loop, registered, source.part, [] {});
    const SteadyTime until = SteadyClock::now() + FirstPictureBound;
    bound.onDue = [](SteadyTime) {};
    Register(loop, bound);
    while (!source.firstLookDone() && SteadyClock::now() < until) {
        bound.due = until;
        Turn(loop, registered, stopped);
        if (stopped)
            return false;
    }
    return true;
}

void ServeUntilStopped(PlayerSocket& socket, PipeWatch& pipe, int stopSignals, Source& source) {
    bool stopped = false;
    EventLoop loop;
    LoopWatch stop;
    SourceRegistration registered;
    HeldFollowers followers;
    HeldClients clients;
    clients.followers = &followers;
    // In this order, so that the clients and the followers come last: they answer from all that
    // the source has taken in the same turn.
    RegisterStopSignals(loop, stop, stopSignals, stopped);
    RegisterSource(loop, registered, source.part, [&followers] { NoteSourceNews(followers); });
    RegisterPipeWatch(loop, pipe, socket, [&clients] { FollowClientChanges(clients); });
    RegisterClients(loop, clients, socket.listener, source);
    RegisterFollowers(loop, followers, source);
    while (!stopped)
        Turn(loop, registered, stopped);
}
