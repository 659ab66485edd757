// Where MPD is, found once at start, and the connection to it made without waiting: a Unix
// socket (a path, or "@name" for an abstract one) or TCP to an address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "standin/sources/mpd/mpd_address.h"

struct MpdEndpoint {
    sockaddr_storage address{};
    socklen_t size = 0;
};

struct MpdPlace {
    std::string shown;                   // "MPD at ...", as messages name it
    std::vector<MpdEndpoint> endpoints;  // tried in turn until one takes the connection
    std::optional<std::string> password; // MPD_HOST's "password@", when it has one
};

// The address given, or MPD's own defaults as libmpdclient reads them: MPD_HOST and MPD_PORT,
// else its usual socket and then localhost. Numeric addresses and "localhost" need no lookup; any
// other host name is looked up here, once, before the stand-in serves, so that the serving loop
// never waits for DNS. Throws a StandinFailure with ExitCannotServe for a name that cannot be found
// or a socket path too long for a socket address.
MpdPlace FindMpd(const MpdAddress& address);

// A non-blocking, close-on-exec socket whose connection to `endpoint` is made or under way
// (`underWay`: wait until it is writable, then ask ConnectionError); -1 with errno when it failed.
int StartConnection(const MpdEndpoint& endpoint, bool& underWay);
// 0 once the connection is made, else its errno.
int ConnectionError(int descriptor);
