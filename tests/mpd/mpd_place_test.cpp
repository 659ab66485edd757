// Where MPD is, found at start from the --mpd address or from MPD's own defaults.
#include <gtest/gtest.h>

#include <cstdlib>

#include <netinet/in.h>

#include "base/standin_failure.h"
#include "standin/sources/mpd/mpd_place.h"

namespace {

// Checks what FindMpd makes of an address: the text shown, the password, and the endpoints in
// order with their family and port. A table covers addresses given outright; two tests leave the
// address empty and steer the result through MPD_HOST and MPD_PORT, and the last expects a refusal
// by exception. The environment belongs to the whole process, so those two tests unset what they
// set before checking anything.
struct PlaceCase {
    const char* host;
    // 0 means none given: "::1" with 0 comes out at port 6600.
    unsigned givenPort;
    const char* shown;
    std::vector<int> families;
    // Compared only for the two internet families; a Unix socket has no port, so its row's 0 is
    // not looked at.
    unsigned port;
};

TEST(FindMpd, AddressesNeedNoLookup) {
    const PlaceCase cases[] = {
        {"/run/mpd/socket", 0, "MPD at /run/mpd/socket", {AF_UNIX}, 0},
        {"127.0.0.1", 6601, "MPD at 127.0.0.1:6601", {AF_INET}, 6601},
        {"::1", 0, "MPD at [::1]:6600", {AF_INET6}, 6600},
        {"localhost", 7000, "MPD at localhost:7000", {AF_INET, AF_INET6}, 7000},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.shown);
        const MpdPlace place = FindMpd(MpdAddress{c.host, c.givenPort});
        EXPECT_EQ(place.shown, c.shown);
        EXPECT_FALSE(place.password);
        // Ends the test on a mismatch, because the loop below indexes the endpoints by the
        // expected families' count.
        ASSERT_EQ(place.endpoints.size(), c.families.size());
        for (std::size_t index = 0; index < c.families.size(); ++index) {
            const sockaddr_storage& address = place.endpoints[index].address;
            EXPECT_EQ(address.ss_family, c.families[index]);
            if (address.ss_family == AF_INET) {
                EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port), c.port);
            }
            if (address.ss_family == AF_INET6) {
                EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port), c.port);
            }
        }
    }
}

TEST(FindMpd, MpdHostGivesThePasswordApartAndNeverShowsIt) {
    // The first @ ends the password; the second stays with the name, where it marks an abstract
    // socket.
    setenv("MPD_HOST", "secret@@abstract-mpd", 1);
    const MpdPlace place = FindMpd(MpdAddress{});
    unsetenv("MPD_HOST");
    EXPECT_EQ(place.shown, "MPD at @abstract-mpd");
    EXPECT_EQ(place.password, "secret");
    ASSERT_EQ(place.endpoints.size(), 1u);
    EXPECT_EQ(place.endpoints[0].address.ss_family, AF_UNIX);
}

// As libmpdclient has it: MPD_PORT alone means localhost at that port.
TEST(FindMpd, GivenNothingItIsMpdsUsualSocketAndThenLocalhost) {
    unsetenv("MPD_HOST");
    unsetenv("MPD_PORT");
    const MpdPlace usual = FindMpd(MpdAddress{});
    setenv("MPD_PORT", "6601", 1);
    const MpdPlace port = FindMpd(MpdAddress{});
    unsetenv("MPD_PORT");
    // Takes whatever is not IPv4 for IPv6, so it must not be given a Unix endpoint.
    const auto portOf = [](const MpdEndpoint& endpoint) {
        return endpoint.address.ss_family == AF_INET
                   ? ntohs(reinterpret_cast<const sockaddr_in&>(endpoint.address).sin_port)
                   : ntohs(reinterpret_cast<const sockaddr_in6&>(endpoint.address).sin6_port);
    };
    ASSERT_EQ(usual.endpoints.size(), 3u);
    EXPECT_EQ(usual.endpoints[0].address.ss_family, AF_UNIX);
    EXPECT_EQ(usual.endpoints[1].address.ss_family, AF_INET);
    EXPECT_EQ(portOf(usual.endpoints[1]), 6600);
    EXPECT_EQ(usual.endpoints[2].address.ss_family, AF_INET6);
    EXPECT_EQ(portOf(usual.endpoints[2]), 6600);
    EXPECT_EQ(port.shown, "MPD at localhost:6601");
    ASSERT_EQ(port.endpoints.size(), 2u);
    EXPECT_EQ(portOf(port.endpoints[0]), 6601);
    EXPECT_EQ(portOf(port.endpoints[1]), 6601);
}

TEST(FindMpd, ASocketPathTooLongIsRefused) {
    try {
        // The path is 201 characters, more than the 108 bytes that sun_path has on Linux.
        FindMpd(MpdAddress{"/" + std::string(200, 'a'), 0});
        ADD_FAILURE() << "accepted";
    } catch (const StandinFailure& refusal) {
        EXPECT_EQ(refusal.status, ExitCannotServe);
        EXPECT_NE(refusal.message.find("too long"), std::string::npos) << refusal.message;
    }
}

} // namespace
