// Where the MPD source finds MPD, as given to --mpd.
#pragma once

#include <string>

struct MpdAddress {
    std::string host;  // empty: MPD's own defaults (MPD_HOST, MPD_PORT, then its usual places)
    unsigned port = 0; // 0: the default port; not used with a socket
};

// "HOST", "HOST:PORT", "[IPV6]", "[IPV6]:PORT" or a socket path starting with '/'. Throws a
// StandinFailure with ExitBadUsage for an empty address, a bad port, or an '@' anywhere (a
// "password@host": a password never goes on the command line, where others can read it). The
// message never repeats the address, since it may hold a password.
MpdAddress MpdAddressFrom(const std::string& text);
// The address as messages show it: "host:port", "[ipv6]:port", a socket path alone.
std::string MpdAddressText(const std::string& host, unsigned port);
