// Serving the pipe: every client at once, in one loop that only dispatches (base/event_loop.h) to
// what its parts registered: the stop signals, the source, the pipe's watch, the listener with its
// clients, and the followers. Each part's handlers do its work: the source takes its player's news,
// the watch heals the pipe, the clients part answers each exact request with one message, the
// source's reply, from one place, and hands each client that sent the follow request to the
// followers, who are sent the record again each time it changes (after a turn in which the source
// ran, and at its next change by the clock).
#pragma once

#include "standin/serving/pipe_watch.h"
#include "standin/serving/player_socket.h"
#include "standin/sources/source.h"

// Runs the source alone, before the pipe is served, until it has its first picture of its player
// (Source::firstLookDone) or FirstPictureBound has passed; false when a stop signal came meanwhile.
bool AwaitFirstPicture(Source& source, int stopSignals);
// Accepts clients on the socket's listener and serves them all until a stop signal arrives, serving
// the pipe again when its socket is taken from it (see pipe_watch.h). Each message that is exactly
// the request gets the source's reply as one message; one that is exactly the follow request makes
// its client a follower (followers.h); every other message is dropped. A client is
// let go when it closes, stays silent, has been held its time, does not take its reply, or runs as
// another user. With nobody to serve and nothing the source waits for, the loop waits without a
// time-out. Throws a StandinFailure with ExitCannotServe when waiting fails for good, or when
// another player has taken the pipe's lock.
void ServeUntilStopped(PlayerSocket& socket, PipeWatch& pipe, int stopSignals, Source& source);
