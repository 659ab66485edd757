#include "standin/sources/mpd/mpd_address.h"

#include "base/standin_failure.h"

namespace {

constexpr unsigned HighestPort = 65535;

StandinFailure BadAddress(const std::string& why) {
    return BadUsage("--mpd: " + why);
}

unsigned PortFrom(const std::string& digits) {
    // Five digits at most keep the number below 100000, so it cannot overflow before its range is
    // checked.
    if (digits.empty() || digits.size() > 5)
        throw BadAddress("the port must be a number from 1 to 65535");
    unsigned port = 0;
    for (const char character : digits) {
        if (character < '0' || character > '9')
            throw BadAddress("the port must be a number from 1 to 65535");
        port = port * 10 + static_cast<unsigned>(character - '0');
    }
    if (port == 0 || port > HighestPort)
        throw BadAddress("the port must be a number from 1 to 65535");
    return port;
}

} // namespace

MpdAddress MpdAddressFrom(const std::string& text) {
    if (text.empty())
        throw BadAddress("the address is empty; give --mpd alone for MPD's defaults");
    // libmpdclient takes whatever stands before an '@' for a password, and the rest for a host
    // name to look up, even in a socket path: refuse it before it gets there.
    if (text.find('@') != std::string::npos)
        throw BadAddress("a password does not go on the command line; put it in MPD_HOST "
                         "(password@host) or in a --mpd-password-file");
    if (text[0] == '/')
        return MpdAddress{text, 0};
    if (text[0] == '[') {
        const std::size_t close = text.find(']');
        // A close of 1 means "[]", with nothing between. For "[::1]:6600" close is 4, host is
        // "::1" and rest is ":6600".
        if (close == std::string::npos || close == 1)
            throw BadAddress("an IPv6 address goes as [ADDRESS] or [ADDRESS]:PORT");
        const std::string host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (rest.empty())
            return MpdAddress{host, 0};
        if (rest[0] != ':')
            throw BadAddress("an IPv6 address goes as [ADDRESS] or [ADDRESS]:PORT");
        return MpdAddress{host, PortFrom(rest.substr(1))};
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return MpdAddress{text, 0};
    // With a second colon, as in "::1", it would be unclear where the port begins.
    if (text.find(':', colon + 1) != std::string::npos)
        throw BadAddress("an IPv6 address goes as [ADDRESS] or [ADDRESS]:PORT");
    if (colon == 0)
        throw BadAddress("the host before the port is missing");
    return MpdAddress{text.substr(0, colon), PortFrom(text.substr(colon + 1))};
}

std::string MpdAddressText(const std::string& host, unsigned port) {
    if (port == 0 || host.empty() || host[0] == '/' || host[0] == '@')
        return host;
    // The brackets keep the host's colons apart from the port's: "::1" and 6600 give "[::1]:6600".
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shownHost + ":" + std::to_string(port);
}
