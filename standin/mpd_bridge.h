// The bridge to MPD: at each request, what MPD plays at that moment, through libmpdclient.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "standin/mpd_address.h"
#include "standin/mpd_picture.h"
#include "standin/record.h"

struct mpd_connection;
struct mpd_song;
struct mpd_status;

// One bound for all the work of one request (connecting, the password, the status and the song).
// A call may run past it by less than a second (the timeouts are whole seconds); the serving loop
// answers the client at its own bound (SourceBoundMs) whatever MPD does.
constexpr unsigned MpdRequestBoundMs = 1000;

struct MpdConnectionFree {
    void operator()(mpd_connection* connection) const;
};

struct MpdBridge {
    MpdAddress address;
    std::optional<std::string> password;          // sent after connecting, when set
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
    std::unique_ptr<mpd_connection, MpdConnectionFree> connection; // kept between requests
};

// Asks MPD, connecting first when not connected. When MPD cannot be reached or fails, says one
// line through `warn`, drops the connection and gives the idle report; the next request connects
// anew.
SongReport MpdSongNow(MpdBridge& bridge);
