#include "standin/worker_source.h"

#include <memory>
#include <optional>
#include <utility>

#include <poll.h>

#include "standin/source_worker.h"

namespace {

struct WorkerState {
    SourceWorker worker;
    std::optional<std::string> reply; // made, and not given yet
    // Requests waited when the loop last asked: a reply that comes when none did is for nobody,
    // not for a request that comes in the same turn as it.
    bool awaited = false;
};

} // namespace

Source SourceOnWorker(const ReplyMaker& makeReply) {
    auto state =
        std::make_shared<WorkerState>(WorkerState{StartSourceWorker(makeReply), {}, false});
    Source source;
    // The state lives as long as the Source's other functions hold it; a watch lives one turn.
    source.watches = [held = state.get()] {
        return std::vector<SourceWatch>{
            {SourceReadyDescriptor(held->worker), POLLIN, [held](short, SteadyTime) {
                 std::optional<std::string> reply = TakeSourceReply(held->worker);
                 if (reply && held->awaited)
                     held->reply = std::move(reply);
             }}};
    };
    source.nextWake = [] { return std::optional<SteadyTime>{}; };
    source.onWake = [](SteadyTime) {};
    source.stillMakingReply = [state](bool requestsWait) {
        state->awaited = requestsWait;
        if (!requestsWait)
            state->reply.reset();
        if (!requestsWait || state->reply)
            return false;
        AskSource(state->worker); // unless it makes one already
        return true;
    };
    source.replyNow = [state](SteadyTime) {
        std::string reply = state->reply ? std::move(*state->reply) : IdleRecord();
        state->reply.reset();
        state->awaited = false;
        return reply;
    };
    return source;
}
