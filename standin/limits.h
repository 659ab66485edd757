// The stand-in's limits, each with the reason for its number: how many clients it holds, how
// long it holds them, how long a request may wait for a source, and the sizes it takes in.
#pragma once

#include <chrono>
#include <cstddef>

// ---- clients

// Each client holds a descriptor, and a process may usually hold 1024 of them (ulimit -n): this
// many clients leave room for the player's own (the standard handles, the listener, the signals,
// the folder's watch, the lock, a source's connection to its player). Past it, of the clients
// with no request waiting, the one silent longest is let go, so that a tool, which speaks at
// once, is still served and never let go while it waits.
constexpr int MostClients = 1000;
// Clients that connect while the player has had no turn to take them wait in the listener's
// queue; a tool that finds it full takes the pipe for busy and prints the idle line while a song
// plays. So the queue holds as many as the player serves at once. (The kernel cuts it to
// net.core.somaxconn, 4096 by default.)
constexpr int PlayerSocketBacklog = MostClients;
// Clients taken from the listener's queue in one turn, so that a burst does not hold up those
// already held; the rest are taken in the turns after.
constexpr int MostAcceptsPerTurn = 64;
// After a failed accept for want of descriptors or memory with no client to let go, the listener
// rests this long before the next try: the kernel gives no event for a descriptor freed elsewhere.
constexpr std::chrono::milliseconds AcceptPause{100};

// A client that stays silent this long, or is held this long in all, is let go, so that idle
// connections do not pile up. A tool speaks as soon as it connects and hangs up once answered.
constexpr int ClientSilenceBoundMs = 1000;
constexpr int ClientTurnBoundMs = 10000;

// ---- sources

// A request gets the idle record when the source has not answered it this long after it came:
// well inside the 2 s the tool waits, whatever the source does.
constexpr int SourceBoundMs = 1000;
// The largest --record file: a record is 666 bytes; this leaves room for any test of a client's
// reading of long replies, and keeps a mistaken file from being held in memory.
constexpr std::size_t MostFixedReplyBytes = 65536;

// ---- the pipe

// A change seen in the pipe's folder is let settle this long before the socket is made again: a
// removal in progress (rm -rf empties the folder, then removes it) would fail on a socket made
// inside it halfway. Each change seen meanwhile starts the pause again.
constexpr std::chrono::milliseconds PipeHealPause{50};
