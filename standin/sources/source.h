// A source of the song, as the serving loop holds it: the descriptors it wants polled, what to do
// when one is ready or when its time comes, and the song now. A source that follows a player
// keeps a picture of it current from the player's own news; a request is answered from that
// picture at once and never waits for the player.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/base/steady_time.h"

// One descriptor to poll, the loop's own or a source's, with the events it waits for (POLLIN,
// POLLOUT) and what to do with the events that came.
struct Watch {
    int descriptor = -1;
    short events = 0;
    std::function<void(short revents, SteadyTime now)> onReady;
};

// Each member but `replyNow` is, by default, what a source with no player has: nothing to poll,
// nothing to wake for, and its picture from the start.
struct Source {
    // The descriptors to poll in this turn; asked again before every poll, as they change with
    // the source's connection.
    std::function<std::vector<Watch>()> watches = [] { return std::vector<Watch>{}; };
    // When the source must be woken though nothing is ready (a call's time-out, a reconnection);
    // nothing when it waits for news alone. Asked again before every poll.
    std::function<std::optional<SteadyTime>()> nextWake = [] {
        return std::optional<SteadyTime>{};
    };
    // Called once its wake time has come.
    std::function<void(SteadyTime now)> onWake = [](SteadyTime) {};
    // The reply to the requests that came: the record of the song as the source has it at `now`,
    // or the fixed reply. Never waits; it may start a re-read of the player for later requests.
    std::function<std::string(SteadyTime now)> replyNow;
    // True once the source has its first picture of its player, or knows it will get none soon
    // (the player cannot be reached): the stand-in serves the pipe from then on, so that the
    // first request sees what the player plays. A song or a fixed reply has it from the start.
    std::function<bool()> hasHeard = [] { return true; };
};
