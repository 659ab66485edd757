// A source of the song, as the serving loop holds it: its part of the loop (the descriptors it
// wants polled, its wake, its handlers) and the song now. A source that follows a player keeps a
// picture of it current from the player's own news; a request is answered from that picture at
// once and never waits for the player.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/steady_time.h"
#include "standin/record/kept_song_message.h"

// What a source wants polled now: its one descriptor (-1: none) and the events it waits for.
struct SourceWatch {
    int descriptor = -1;
    short events = 0;
};

// A source's part of the loop: what it wants polled and when it must be woken, asked of it
// before each turn (its handlers, its wake and its replies change them), and its handlers, set
// once. Each member is, by default, what a source with no player has: nothing to poll and
// nothing to wake for. None of them allocates.
struct SourcePart {
    std::function<SourceWatch()> watch = [] { return SourceWatch{}; };
    // Called with the events that came on its descriptor.
    std::function<void(short revents, SteadyTime now)> onReady = [](short, SteadyTime) {};
    // When it must be woken though nothing is ready (a time-out, a pause's end); nothing when it
    // waits for events alone.
    std::function<std::optional<SteadyTime>()> nextWake = [] {
        return std::optional<SteadyTime>{};
    };
    // Called once its wake time has come.
    std::function<void(SteadyTime now)> onWake = [](SteadyTime) {};
};

// Whom a reply is for: the tools' requests, or the followers, looked at for each change. A source
// that re-reads its player re-reads it less often while only the followers ask.
enum class Asker { Request, Followers };

struct Source {
    SourcePart part;
    // The reply to the requests that came, or to the followers: the record of the song as the
    // source has it at `now`, or the fixed reply, kept by the source until its next reply, so
    // that a reply is not copied on its way to the clients. Never waits; it may start a re-read
    // of the player for later replies.
    std::function<std::string_view(SteadyTime now, Asker asker)> replyNow;
    // The song message (song_message.h) for the followers that asked for it, at `now`, from the
    // same picture as replyNow's and with the same re-reads, kept by the source until its next
    // as the record is (kept_song_message.h); by default, no song.
    std::function<std::string_view(SteadyTime now)> songNow = [](SteadyTime) {
        return NoSongMessage();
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
