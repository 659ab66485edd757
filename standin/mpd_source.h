// The bridge to MPD: at each request, what MPD plays at that moment, through libmpdclient.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "standin/mpd_address.h"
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

// The song as MPD reports it: its file's URI as the path (a Linux path, or a stream's URL), its
// Title, Artist and Name (a stream's station) tags, its length ("0:00" when MPD knows none, as
// for a stream) and the elapsed time. Stopped, or no song: a report with an empty path, which the
// tool prints as the idle line.
SongReport ReportOfPlayer(const mpd_status& status, const mpd_song* song);
// Asks MPD, connecting first when not connected. When MPD cannot be reached or fails, says one
// line through `warn`, drops the connection and gives the idle report; the next request connects
// anew.
SongReport MpdSongNow(MpdBridge& bridge);
