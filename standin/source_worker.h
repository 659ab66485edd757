// The source's work, apart from the serving loop: one thread runs the ReplyMaker, one request's
// reply at a time, so that a slow source (MPD, a player on the bus) never holds up the loop.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "standin/owned_fd.h"
#include "standin/reply_maker.h"

// Between the loop and the worker's thread; the thread keeps it alive when it is left behind.
struct SourceWork {
    std::mutex mutex;
    std::condition_variable asked;
    bool replyWanted = false;
    bool stopping = false;
    std::optional<std::string> reply;
    ReplyMaker makeReply;
    OwnedFd ready; // an eventfd, readable while a reply waits to be taken
};

struct SourceWorker {
    std::shared_ptr<SourceWork> work;
    std::thread thread;
    bool busy = false; // asked, and its reply not taken yet

    SourceWorker() = default;
    SourceWorker(SourceWorker&&) = default;
    SourceWorker& operator=(SourceWorker&&) = delete;
    // Ends the thread when it is idle; leaves it behind when the source is stuck, since a stop
    // must not wait for it.
    ~SourceWorker();
};

// Starts the thread. Throws a StandinFailure with ExitCannotServe when it cannot.
SourceWorker StartSourceWorker(const ReplyMaker& makeReply);
// Has the source build one reply, unless it is building one already.
void AskSource(SourceWorker& worker);
// The descriptor to poll for the reply.
int SourceReadyDescriptor(const SourceWorker& worker);
// The reply, once the descriptor is readable; nothing when none is ready after all.
std::optional<std::string> TakeSourceReply(SourceWorker& worker);
