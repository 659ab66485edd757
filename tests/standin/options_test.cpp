// The stand-in's command line on its own: --mpris, --mpris-ignore and their conflicts.
#include <gtest/gtest.h>

#include "standin/program/source_choice.h"
#include "support/standin_refusal.h"

namespace {

// An empty list of names and an unset mpris are different results: `--mpris` alone gives a set but
// empty list, while arguments without `--mpris` leave it unset, as the last check shows.
TEST(MprisOptions, AloneAnyPlayerJoinedOrApartTheNamesInTurn) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> names;
    } cases[] = {
        {{"--mpris"}, {}},
        {{"--mpris=mpv"}, {"mpv"}},
        {{"--mpris=mpv,vlc"}, {"mpv", "vlc"}},
        {{"--mpris", "mpv,vlc"}, {"mpv", "vlc"}},
        // The next argument is an option, not a name.
        {{"--mpris", "--help"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const StandinOptions options = ParseArguments(c.arguments);
        // The dereference below is valid only for a set value, so an unset one must end the test
        // here.
        ASSERT_TRUE(options.mpris);
        EXPECT_EQ(*options.mpris, c.names);
    }
    EXPECT_FALSE(ParseArguments({"--paused"}).mpris);
}

// The third case puts `--mpris-ignore` before `--mpris` and is accepted, so whether the two go
// together can be judged only once all the arguments are read.
TEST(MprisOptions, IgnoredPlayersJoinedOrApartOnlyWithMpris) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> ignored;
    } cases[] = {
        {{"--mpris"}, {}},
        {{"--mpris", "--mpris-ignore=firefox"}, {"firefox"}},
        {{"--mpris-ignore", "firefox,chromium", "--mpris", "mpv"}, {"firefox", "chromium"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(ParseArguments(c.arguments).mprisIgnore, c.ignored);
    }
}

// Each refusal is compared as a whole text, so a changed wording in the parser must be changed
// here too. An empty value has two messages: `--mpris=` needs a value after '=', while `--mpris`
// followed by an empty argument is told that the value is empty.
TEST(MprisOptions, MisusesAreRefused) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } misuses[] = {
        {{"--mpris="},
         "--mpris= needs a value after '='; give --mpris alone for the defaults (see --help)"},
        {{"--mpris", ""},
         "--mpris: the value is empty; give --mpris alone for the defaults (see --help)"},
        {{"--mpris=mpv,,vlc"}, "--mpris: a player's name is empty (see --help)"},
        {{"--mpris=mpv,"}, "--mpris: a player's name is empty (see --help)"},
        {{"--mpris", "--mpris=x"}, "--mpris given twice (see --help)"},
        {{"--title", "T", "--mpris"}, "--mpris cannot be combined with --title (see --help)"},
        {{"--mpris", "--record", "f"}, "--mpris cannot be combined with --record (see --help)"},
        {{"--mpd", "--mpris"}, "--mpris cannot be combined with --mpd (see --help)"},
        {{"--mpris", "--mpd-password-file", "p"},
         "--mpd-password-file goes only with --mpd (see --help)"},
        {{"--mpris-ignore", "firefox"}, "--mpris-ignore goes only with --mpris (see --help)"},
        {{"--mpris", "--mpris-ignore"}, "--mpris-ignore needs a value (see --help)"},
        {{"--mpris", "--mpris-ignore="}, "--mpris-ignore needs a player's name (see --help)"},
        {{"--mpris", "--mpris-ignore=a,,b"},
         "--mpris-ignore: a player's name is empty (see --help)"},
        {{"--mpris", "--mpris-ignore=a", "--mpris-ignore=b"},
         "--mpris-ignore given twice (see --help)"},
    };
    for (const auto& misuse : misuses) {
        SCOPED_TRACE(testing::PrintToString(misuse.arguments));
        EXPECT_EQ(RefusalOfArguments(misuse.arguments), misuse.message);
    }
}

#ifndef NOWPLAYING_MPRIS
// Parsing accepts `--mpris` in this build as well, since the tests above run in it too; the
// refusal comes from SourceFromOptions, when the source is to be made.
TEST(MprisOptions, ABuildWithoutTheSourceRefusesIt) {
    EXPECT_EQ(RefusalOf([] { SourceFromOptions(ParseArguments({"--mpris"})); }),
              "--mpris: this wavo-standin was built without sd-bus (libsystemd)");
}
#endif

} // namespace
