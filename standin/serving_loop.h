// Serving the pipe: one client at a time, each exact request answered with one message.
#pragma once

#include <functional>
#include <string>

// A client that stays silent this long, or is served this long in all, gives way to the next, so
// that one client cannot keep the pipe from the others.
constexpr int ClientSilenceBoundMs = 1000;
constexpr int ClientTurnBoundMs = 10000;

// Builds the reply to one request, at the moment it is asked for.
using ReplyMaker = std::function<std::string()>;

// Blocks SIGINT, SIGTERM and SIGHUP and gives a descriptor that becomes readable when one comes,
// so that the loop notices it between two clients or while it serves one.
int TakeStopSignals();
// Accepts clients on `listener` and serves each in turn until a stop signal arrives. Each message
// that is exactly the request gets the reply as one message; every other message is dropped. A
// client is let go when it closes, stays silent, has had its turn, does not take its reply, or
// runs as another user.
void ServeUntilStopped(int listener, int stopSignals, const ReplyMaker& makeReply);
