/*
 * Passes requests from the loop to one thread and replies back. AskSource sets a flag under the
 * mutex and wakes the thread; the thread builds the reply, stores it and then writes to an
 * eventfd, which the loop polls before it calls TakeSourceReply. Both sides share a SourceWork,
 * while busy belongs to the loop's side alone and needs no mutex.
 */
#include "standin/source_worker.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "standin/standin_failure.h"

namespace {

void RunSource(const std::shared_ptr<SourceWork>& work) {
    for (;;) {
        {
            std::unique_lock<std::mutex> held(work->mutex);
            work->asked.wait(held, [&] { return work->replyWanted || work->stopping; });
            if (work->stopping)
                return;
            work->replyWanted = false;
        }
        // Built with the mutex free, so that AskSource and the destructor do not wait for a slow
        // source.
        std::string reply = ReplyOrIdle(work->makeReply);
        {
            const std::lock_guard<std::mutex> held(work->mutex);
            work->reply = std::move(reply);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(work->ready.get(), &one, sizeof one);
    }
}

} // namespace

SourceWorker::~SourceWorker() {
    if (!work)
        return;
    {
        const std::lock_guard<std::mutex> held(work->mutex);
        work->stopping = true;
    }
    work->asked.notify_one();
    // No thread was started when the event descriptor could not be made.
    if (!thread.joinable())
        return;
    if (busy)
        thread.detach();
    else
        thread.join();
}

SourceWorker StartSourceWorker(const ReplyMaker& makeReply) {
    SourceWorker worker;
    worker.work = std::make_shared<SourceWork>();
    worker.work->makeReply = makeReply;
    worker.work->ready.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!worker.work->ready)
        throw CannotServe(SystemError("cannot make an event descriptor"));
    // The thread gets its own share of the work. It reads makeReply and ready without the mutex,
    // so both must be set before it starts.
    worker.thread = std::thread(RunSource, worker.work);
    return worker;
}

void AskSource(SourceWorker& worker) {
    if (worker.busy)
        return;
    {
        const std::lock_guard<std::mutex> held(worker.work->mutex);
        worker.work->replyWanted = true;
    }
    worker.work->asked.notify_one();
    worker.busy = true;
}

int SourceReadyDescriptor(const SourceWorker& worker) {
    return worker.work->ready.get();
}

std::optional<std::string> TakeSourceReply(SourceWorker& worker) {
    std::uint64_t count = 0;
    // Reading sets the counter back to zero. With nothing written, the non-blocking read fails and
    // busy stays as it was.
    if (read(worker.work->ready.get(), &count, sizeof count) != sizeof count)
        return std::nullopt;
    const std::lock_guard<std::mutex> held(worker.work->mutex);
    std::optional<std::string> reply = std::move(worker.work->reply);
    worker.work->reply.reset();
    if (reply)
        worker.busy = false;
    return reply;
}
