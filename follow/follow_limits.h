// The follower's bounds, each with its reason.
#pragma once

#include <chrono>

// A player that took the follow request and sends nothing is shown idle after this, as the tool
// shows it when its read bound passes (PipeReadBoundMs): the line is the tool's at that moment.
inline constexpr std::chrono::milliseconds FirstRecordBound{2000};

// A socket made anew is bound a moment before it listens: a refused connection right after is
// tried again, first after FirstRetryPause, each pause twice the one before, until a pause would
// pass MostRefusedRetryPause. Past that it is a dead player's socket, left until it changes.
inline constexpr std::chrono::milliseconds FirstRetryPause{10};
inline constexpr std::chrono::milliseconds MostRefusedRetryPause{1000};

// A player that hangs up before any record (it holds all the followers it may), or whose queue is
// full, is asked again after a pause that doubles up to this, so it is never pressed.
inline constexpr std::chrono::milliseconds MostBusyRetryPause{30000};

// A player that hangs up sooner than this after it was reached turns followers away (it holds all
// it may, or answers once and hangs up): it is asked again after the pauses above, never at once,
// so that such a player cannot keep the follower busy. One that served longer has stopped, and a
// player serving again is looked for at once.
inline constexpr std::chrono::milliseconds ShortestServing{1000};
