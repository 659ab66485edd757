#include "standin/serving/serving_loop.h"

#include <poll.h>

#include "standin/limits.h"
#include "standin/serving/clients.h"

namespace {

// The stop signals as a part of the loop: a signal that came stops it.
LoopPart StopSignalsPart(int stopSignals, bool& stopped) {
    LoopPart part;
    part.descriptors = [stopSignals, &stopped] {
        return std::vector<PollEntry>{
            {stopSignals, POLLIN, [&stopped](short, SteadyTime) { stopped = true; }}};
    };
    return part;
}

} // namespace

bool AwaitFirstPicture(Source& source, int stopSignals) {
    const SteadyTime until = SteadyClock::now() + FirstPictureBound;
    bool stopped = false;
    LoopPart stop = StopSignalsPart(stopSignals, stopped);
    const std::vector<LoopPart*> parts{&stop, &source.part};
    while (!source.firstLookDone() && SteadyClock::now() < until) {
        TurnParts(parts, until, &stopped);
        if (stopped)
            return false;
    }
    return true;
}

void ServeUntilStopped(PlayerSocket& socket, PipeWatch& pipe, int stopSignals, Source& source) {
    bool stopped = false;
    HeldFollowers followers;
    HeldClients clients;
    clients.followers = &followers;
    LoopPart stop = StopSignalsPart(stopSignals, stopped);
    LoopPart heard = NotingNews(source.part, followers);
    LoopPart watch = PipeWatchPart(pipe, socket);
    LoopPart held = ClientsPart(clients, socket.listener, source);
    LoopPart following = FollowersPart(followers, source);
    // The clients and the followers last: they answer from all that the source has taken in the
    // same turn.
    const std::vector<LoopPart*> parts{&stop, &heard, &watch, &held, &following};
    while (!stopped)
        TurnParts(parts, std::nullopt, &stopped);
}
