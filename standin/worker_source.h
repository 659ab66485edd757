// Transitional: MPD and MPRIS as they are asked today, a blocking ReplyMaker on the worker's
// thread (source_worker.h), held by the serving loop as a Source. It goes, with source_worker.*,
// reply_maker.* and Source::stillMakingReply, once those sources follow their players in the loop.
#pragma once

#include "standin/reply_maker.h"
#include "standin/source.h"

// Starts the worker's thread; its one watch is the descriptor that tells a reply is made. Throws
// a StandinFailure with ExitCannotServe when the thread cannot start.
Source SourceOnWorker(const ReplyMaker& makeReply);
