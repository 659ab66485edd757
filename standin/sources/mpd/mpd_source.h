// The MPD source: follows MPD through one connection, kept open, that hears MPD's news through
// its `idle` command and reads MPD's state and song anew with one command list after each, so that
// every request is answered at once from what MPD last told. Nothing on it ever blocks: the
// connection is made without waiting and spoken through libmpdclient's asynchronous API, its
// descriptor polled by the serving loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "standin/limits.h"
#include "standin/sources/mpd/mpd_picture.h"
#include "standin/sources/mpd/mpd_place.h"
#include "standin/sources/source.h"

struct MpdSettings {
    MpdPlace place;
    std::optional<std::string> password;          // sent after MPD's greeting, when set
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
};

// The source; its first connection is started at its first wake, which is due at once. Until MPD
// has told its state, and whenever the connection is lost, requests get the idle record; a
// failure is said once through `warn`, and again only after MPD was heard in between.
Source MpdSource(MpdSettings settings);
