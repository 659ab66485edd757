// The MPRIS source: follows each org.mpris.MediaPlayer2.* player on the session bus that its
// choice may show, from the player's own news (NameOwnerChanged, PropertiesChanged, Seeked; a
// GetAll when one comes), all through the serving loop's poll on one sd-bus connection, and
// answers each request at once from that picture.
#pragma once

#include <functional>
#include <string>

#include "standin/limits.h"
#include "standin/sources/mpris/mpris_picture.h"
#include "standin/sources/source.h"

struct MprisSettings {
    MprisChoice choice;
    std::function<void(const std::string&)> warn; // one line for stderr, without the program's name
};

// Connects at once (without waiting for the bus) and follows the players from then on, at most
// MostMprisPlayers of them: a stopped one makes room for a newcomer, and one turned away is
// followed once a place is free. Once the bus is lost (or stops answering: it is asked when a
// player's call times out) it says so in one line through `warn`, serves the idle record, and
// connects anew when requests come, on its back-off; the next loss after it came back is told
// again.
Source MprisSource(MprisSettings settings);
