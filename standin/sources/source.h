// A source of the song, as the serving loop holds it: its part of the loop (the descriptors it
// wants polled, its wake, its handlers) and the song now. A source that follows a player keeps a
// picture of it current from the player's own news; a request is answered from that picture at
// once and never waits for the player.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/loop_turn.h"
#include "standin/record/song_message.h"

// Whom a reply is for: the tools' requests, or the followers, looked at for each change. A source
// that re-reads its player re-reads it less often while only the followers ask.
enum class Asker { Request, Followers };

struct Source {
    // By default what a source with no player has: nothing to poll, nothing to wake for.
    LoopPart part;
    // The reply to the requests that came, or to the followers: the record of the song as the
    // source has it at `now`, or the fixed reply, kept by the source until its next reply, so
    // that a reply is not copied on its way to the clients. Never waits; it may start a re-read
    // of the player for later replies.
    std::function<std::string_view(SteadyTime now, Asker asker)> replyNow;
    // The song message (song_message.h) for the followers that asked for it, at `now`, from the
    // same picture as replyNow's and with the same re-reads; by default, no song.
    std::function<std::string(SteadyTime now)> songNow = [](SteadyTime) {
        return MakeSongMessage(KnownSong{});
    };
    // True once the source's first look at its player is done: it has its first picture, or
    // knows it will get none soon (the player cannot be reached). The stand-in serves the pipe
    // from then on, so that the first request sees what the player plays. A song or a fixed
    // reply has done it from the start.
    std::function<bool()> firstLookDone = [] { return true; };
    // When, after `now`, the reply may next change by the clock alone, with no news of the
    // player: the instant its shown second of the position turns while it plays. Nothing while it
    // pauses, stops or plays nothing, and for a reply that the clock does not move. Followers are
    // sent the record again then, and at each turn in which the source took news.
    std::function<std::optional<SteadyTime>(SteadyTime now)> nextChange = [](SteadyTime) {
        return std::optional<SteadyTime>{};
    };
};
