#include "standin/sources/source_registration.h"

#include <utility>

void RegisterSource(EventLoop& loop, SourceRegistration& source, SourcePart& part,
                    std::function<void()> ran) {
    source.part = &part;
    source.ran = std::move(ran);
    source.watch.onReady = [&source](short revents, SteadyTime now) {
        source.ran();
        source.part->onReady(revents, now);
        // Its wake is asked after its handlers ran, which may have moved it.
        source.timer.due = source.part->nextWake();
    };
    source.timer.onDue = [&source](SteadyTime now) {
        source.ran();
        source.part->onWake(now);
    };
    Register(loop, source.watch);
    Register(loop, source.timer);
    LookAtSource(source);
}

void LookAtSource(SourceRegistration& source) {
    const SourceWatch wanted = source.part->watch();
    source.watch.descriptor = wanted.descriptor;
    source.watch.events = wanted.events;
    source.timer.due = source.part->nextWake();
}

bool TurnSourceAlone(SourcePart& part, SteadyTime until) {
    EventLoop loop;
    SourceRegistration source;
    LoopTimer bound;
    RegisterSource(loop, source, part, [] {});
    bound.due = until;
    bound.onDue = [](SteadyTime) {};
    Register(loop, bound);
    return TurnLoop(loop);
}
