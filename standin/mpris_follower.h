// The MPRIS source: follows every org.mpris.MediaPlayer2.* player on the session bus from its
// own news (NameOwnerChanged, PropertiesChanged, Seeked; a GetAll when one comes), all through the
// serving loop's poll on one sd-bus connection, and answers each request at once from that picture.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "standin/mpris_picture.h"
#include "standin/source.h"

// The shown player's picture is re-read, asynchronously, at a request that finds it older than
// this: the tool shows whole seconds, and a player that tells its seeks is exact between reads;
// one that jumps silently is right again within a second of requests, and however fast requests
// come, the player and the bus are asked at most once a second. Nobody asks: nothing is re-read.
constexpr std::chrono::milliseconds MprisRereadBound{1000};
// A player that does not answer within this is passed over until it speaks again.
constexpr std::chrono::milliseconds MprisAnswerBound{500};
// A bus that takes the connection but does not finish its handshake within this is lost.
constexpr std::chrono::milliseconds MprisHandshakeBound{1000};
// After a loss the bus is tried again, at a request, no sooner than this after the last try; the
// wait doubles with each failed try, up to the longest.
constexpr std::chrono::milliseconds MprisFirstRetry{500};
constexpr std::chrono::milliseconds MprisLongestRetry{16000};

struct MprisSettings {
    MprisChoice choice;
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
};

// Connects at once (without waiting for the bus) and follows the players from then on. Once the
// bus is lost it says so in one line through `warn`, serves the idle record, and connects anew
// when requests come; the next loss after it came back is told again.
Source FollowMprisPlayers(MprisSettings settings);
