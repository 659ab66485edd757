// The MPRIS source: at each request, what a media player on the session bus plays at that
// moment, asked over D-Bus through sdbus-c++.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/record.h"

namespace sdbus {
class IConnection;
}

// A player that does not answer is passed over after this long; all the players asked for one
// request share the longer bound, well inside the 2 s the tool waits for its answer.
constexpr std::chrono::milliseconds MprisPlayerBound{500};
constexpr std::chrono::milliseconds MprisRequestBound{1000};

struct BusConnectionFree {
    void operator()(sdbus::IConnection* connection) const;
};

struct MprisSource {
    std::vector<std::string> names;               // the players wanted, in order; empty: any
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
    // Made at the first request, on the thread that asks, and kept; dropped when the bus fails.
    std::unique_ptr<sdbus::IConnection, BusConnectionFree> connection;
    bool busFailureTold = false; // one line per time the bus is lost, not one per request
};

// What a player's Metadata and Position say of its song.
struct MprisSong {
    std::string title;
    std::vector<std::string> artists;
    std::string url;
    std::optional<std::int64_t> lengthMicroseconds;
    std::int64_t positionMicroseconds = 0;
};

// The bus names of the players to ask, in order of preference: those that match each wanted NAME
// in turn (org.mpris.MediaPlayer2.NAME, or .NAME.<instance>), or every org.mpris.MediaPlayer2.*
// when none is wanted; each in name order within its NAME, and once.
std::vector<std::string> PlayersToAsk(std::vector<std::string> busNames,
                                      const std::vector<std::string>& wanted);
// The song as the record shows it: the artists joined by ", ", the URL as the place it names
// (PlaceOfUrl), the times as clock texts ("0:00": no length).
SongReport ReportOfMprisSong(const MprisSong& song);
// Asks the bus for its players and the players for their state, connecting first when not
// connected. The first player that is Playing, else the first Paused; none, or no bus: the idle
// report. When the bus cannot be reached, says one line through `warn` and connects anew at a
// later request.
SongReport MprisSongNow(MprisSource& source);
