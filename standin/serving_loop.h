// Serving the pipe: every client at once, in one loop, each exact request answered with one
// message built by the source (apart from the loop when the source may keep it waiting).
#pragma once

#include <string>

#include "standin/owned_fd.h"
#include "standin/reply_maker.h"

// A client that stays silent this long, or is held this long in all, is let go, so that idle
// connections do not pile up.
constexpr int ClientSilenceBoundMs = 1000;
constexpr int ClientTurnBoundMs = 10000;
// A request gets the idle record when the source has not answered it this long after it came:
// well inside the 2 s the tool waits, whatever the source does.
constexpr int SourceBoundMs = 1000;
// Each client holds a descriptor, and a process may usually hold 1024 of them (ulimit -n): this
// many clients leave room for the player's own (the standard handles, the listener, the signals,
// the source's wake-up, the lock, a source's connection to its player). Past it, the client that
// has been silent longest is let go, so that a tool, which speaks at once, is still served.
constexpr int MostClients = 1000;

// Blocks SIGINT, SIGTERM and SIGHUP and gives a descriptor that becomes readable when one comes.
// Taken before any thread starts, so that every thread leaves the stop signals to it.
OwnedFd TakeStopSignals();
// Accepts clients on `listener` and serves them all until a stop signal arrives. Each message
// that is exactly the request gets the source's reply as one message, made on a worker thread
// when `sourceMayWait`, else in the loop itself; every other message is dropped. A client is let go
// when it closes, stays silent, has been held its time, does not take its reply, or runs as another
// user. Throws a StandinFailure with ExitCannotServe when waiting fails for good.
void ServeUntilStopped(int listener, int stopSignals, const ReplyMaker& makeReply,
                       bool sourceMayWait);
