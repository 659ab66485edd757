// The source that follows MPD: one connection, kept open, that hears MPD's news through its
// `idle` command and reads MPD's state and song anew with one command list after each, so that
// every request is answered at once from what MPD last told. Nothing on it ever blocks: the
// connection is made without waiting and spoken through libmpdclient's asynchronous API, its
// descriptor polled by the serving loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "standin/mpd_picture.h"
#include "standin/mpd_place.h"
#include "standin/source.h"

// An MPD that takes longer than this to take the connection, to greet or to answer a command
// (`idle` aside, which waits for news) is taken for stuck: the connection is dropped and made
// anew. Well past what a loaded MPD takes (a real one answers in a millisecond; a scripted slow
// one of the tests in 0.9 s), and short enough that a frozen one shows as idle soon.
constexpr SteadyClock::duration MpdAnswerBound = std::chrono::seconds{2};
// While MPD plays, a request finding the picture older than this has MPD asked again (after the
// reply): MPD tells every change of song, state and position, but not how the elapsed time runs,
// which a stream waiting for its network or a busy output holds back. The tool shows whole
// seconds, so a second is as old as the picture may grow while requests come. A paused or
// stopped MPD is never asked again: nothing runs in it that MPD would not tell.
constexpr SteadyClock::duration MpdRereadAge = std::chrono::seconds{1};
// After a failure the connection is made again after the first pause, each pause twice the last
// up to the longest; while requests come, at least once a second.
constexpr SteadyClock::duration MpdRetryFirst = std::chrono::milliseconds{250};
constexpr SteadyClock::duration MpdRetryLongest = std::chrono::seconds{30};
constexpr SteadyClock::duration MpdRetryWhileAsked = std::chrono::seconds{1};

struct MpdSettings {
    MpdPlace place;
    std::optional<std::string> password;          // sent after MPD's greeting, when set
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
};

// The source; its first connection is started at its first wake, which is due at once. Until MPD
// has told its state, and whenever the connection is lost, requests get the idle record; a
// failure is said once through `warn`, and again only after MPD was heard in between.
Source MpdSource(MpdSettings settings);
