#include "standin/serving/source_registration.h"

#include <utility>

#include "base/standin_failure.h"

void RegisterSource(EventLoop& loop, SourceRegistration& source, LoopPart& part,
                    std::function<void()> ran) {
    source.part = &part;
    source.ran = std::move(ran);
    source.watch.onReady = [&source](short revents, SteadyTime now) {
        source.ran();
        source.entries.front().onReady(revents, now);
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
    source.entries = source.part->descriptors();
    if (source.entries.size() > 1)
        throw CannotServe("a source asked for more than one descriptor");
    source.watch.descriptor = source.entries.empty() ? -1 : source.entries.front().descriptor;
    source.watch.events = source.entries.empty() ? 0 : source.entries.front().events;
    source.timer.due = source.part->nextWake();
}
