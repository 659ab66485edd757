// The --mpd command line: the address given to --mpd, and the options that go with it.
#include <gtest/gtest.h>

#include "standin/sources/mpd/mpd_address.h"
#include "support/standin_refusal.h"

namespace {

// ---- the address given to --mpd

struct AddressCase {
    const char* text;
    // What is left once the port and the brackets of an IPv6 address are taken off. A socket path
    // stays whole, even with a colon in it.
    std::string host;
    // 0 when the address names no port. It cannot be mistaken for a given one, since "host:0" is
    // refused.
    unsigned port;
};

TEST(MpdAddress, SocketsHostsAndPorts) {
    const AddressCase cases[] = {
        {"/run/mpd/socket", "/run/mpd/socket", 0},
        {"localhost", "localhost", 0},
        {"localhost:6601", "localhost", 6601},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[::1]", "::1", 0},
        {"[::1]:6600", "::1", 6600},
        {"/a path/with:colon", "/a path/with:colon", 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const MpdAddress address = MpdAddressFrom(c.text);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
}

TEST(MpdAddress, BadOnesAreRefusedWithoutRepeatingThem) {
    // Ports run from 1 to 65535 in digits alone, so 0, 65536 and 66x all fail. A bare "::1" is
    // refused because its colons cannot be told from the one before a port: IPv6 needs its
    // brackets, closed, not empty, and followed by nothing or by a colon and a port.
    for (const char* text :
         {"", "host:", "host:0", "host:65536", "host:66x", "host:123456", ":6600", "::1", "[::1",
          "[]:6600", "[::1]6600", "secret@host", "secret@localhost:6600",
          // libmpdclient would split any of these into a password and a host name to look up.
          "@mpd", "/tmp/x/so@cket", "/secret@path", "[::1]@x", "@"}) {
        SCOPED_TRACE(text);
        // The line after the call is reached only when nothing was thrown. An exception of another
        // type is not caught here and fails the test.
        try {
            MpdAddressFrom(text);
            ADD_FAILURE() << "accepted";
        } catch (const StandinFailure& refusal) {
            EXPECT_EQ(refusal.status, ExitBadUsage);
            // rfind from position 0 can match only at the very start, so this asks whether the
            // message begins with the option's name.
            EXPECT_EQ(refusal.message.rfind("--mpd: ", 0), 0u) << refusal.message;
            // Only the texts that hold the word "secret" can show a leak: for
            // "secret@localhost:6600" the refusal must not contain it anywhere.
            if (std::string_view(text).find("secret") != std::string_view::npos) {
                EXPECT_EQ(refusal.message.find("secret"), std::string::npos) << refusal.message;
            }
        }
    }
}

// Without brackets, "::1" with port 6600 would read "::1:6600", where the port looks like part of
// the address. Port 0 is left off, so a socket path or a lone host shows as it is.
TEST(MpdAddress, MessagesShowIpv6HostsInBrackets) {
    const struct {
        const char* host;
        unsigned port;
        const char* shown;
    } cases[] = {
        {"::1", 6600, "[::1]:6600"},
        {"fe80::1%lo", 1, "[fe80::1%lo]:1"},
        {"127.0.0.1", 6600, "127.0.0.1:6600"},
        {"localhost", 0, "localhost"},
        {"/run/mpd/socket", 0, "/run/mpd/socket"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MpdAddressText(c.host, c.port), c.shown) << c.host;
}

// ---- the options that go with --mpd

TEST(MpdOptions, AloneTakesMpdsDefaultsAndJoinedTakesAnAddress) {
    const StandinOptions defaults = ParseArguments({"--mpd"});
    // ASSERT ends the test here if there is no address, before the lines below reach into it.
    ASSERT_TRUE(defaults.mpd);
    // An empty host and port 0 mean that nothing was given; the parser fills in no default of its
    // own.
    EXPECT_EQ(defaults.mpd->host, "");
    EXPECT_EQ(defaults.mpd->port, 0u);
    EXPECT_FALSE(defaults.mpdPasswordFile);

    const StandinOptions given =
        ParseArguments({"--mpd=music.lan:6601", "--mpd-password-file", "/p"});
    ASSERT_TRUE(given.mpd);
    EXPECT_EQ(given.mpd->host, "music.lan");
    EXPECT_EQ(given.mpd->port, 6601u);
    EXPECT_EQ(given.mpdPasswordFile, "/p");

    // The address may also follow as the next argument, as long as that is no option.
    const StandinOptions apart = ParseArguments({"--mpd", "/run/mpd/socket"});
    ASSERT_TRUE(apart.mpd);
    EXPECT_EQ(apart.mpd->host, "/run/mpd/socket");
    // An argument that is itself an option is not taken as the address, so --mpd counts as given
    // alone and the password file is still read as its own option.
    const StandinOptions beforeOption = ParseArguments({"--mpd", "--mpd-password-file", "/p"});
    ASSERT_TRUE(beforeOption.mpd);
    EXPECT_EQ(beforeOption.mpd->host, "");

    // Without the option there is no address at all, which differs from the empty one that --mpd
    // alone gives.
    EXPECT_FALSE(ParseArguments({"--paused"}).mpd);
}

TEST(MpdOptions, MisusesAreRefused) {
    struct Misuse {
        std::vector<std::string> arguments;
        std::string message;
    };
    // An empty value is refused in both forms, each with its own wording. Only one argument after
    // --mpd is taken as its address, so "extra" is left over. The clash with --paused is told with
    // --mpd named first, although --paused came first.
    const Misuse misuses[] = {
        {{"--mpd="},
         "--mpd= needs a value after '='; give --mpd alone for the defaults (see --help)"},
        {{"--mpd", "--mpd=x"}, "--mpd given twice (see --help)"},
        {{"--mpd", ""},
         "--mpd: the value is empty; give --mpd alone for the defaults (see --help)"},
        {{"--mpd", "secret@host"},
         "--mpd: a password does not go on the command line; put it in MPD_HOST "
         "(password@host) or in a --mpd-password-file (see --help)"},
        {{"--mpd", "/run/mpd/socket", "extra"}, "unexpected argument \"extra\" (see --help)"},
        {{"--mpd", "--title", "T"}, "--mpd cannot be combined with --title (see --help)"},
        {{"--paused", "--mpd"}, "--mpd cannot be combined with --paused (see --help)"},
        {{"--mpd", "--record", "f"}, "--mpd cannot be combined with --record (see --help)"},
        {{"--mpd-password-file", "/p"}, "--mpd-password-file goes only with --mpd (see --help)"},
        {{"--mpd", "--mpd-password-file="}, "--mpd-password-file needs a file name (see --help)"},
        {{"--mpd", "--mpd-password-file"}, "--mpd-password-file needs a value (see --help)"},
    };
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(testing::PrintToString(misuse.arguments));
        // The whole text is compared, so a change to a refusal's wording has to be made in the
        // table too.
        EXPECT_EQ(RefusalOfArguments(misuse.arguments), misuse.message);
    }
}

TEST(MpdOptions, UsageTellsOfThem) {
    const std::string usage = UsageText();
    EXPECT_NE(usage.find("--mpd [HOST[:PORT]|SOCKET-PATH]"), std::string::npos);
    EXPECT_NE(usage.find("--mpd-password-file FILE"), std::string::npos);
}

} // namespace
