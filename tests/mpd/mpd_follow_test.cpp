// The source that follows MPD, driven as the serving loop drives it, against the scripted MPD:
// what it asks and when, what a request gets while MPD takes its time, how it fails and tries
// again.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include "player_wire.h"
#include "slow_mpd.h"
#include "source_turns.h"
#include "standin/base/standin_failure.h"
#include "standin/sources/mpd/mpd_source.h"

namespace {

using namespace std::chrono_literals;
using Asked = std::vector<std::string>;

const std::string PictureList = "list: status currentsong";
const std::string News = "idle \"player\" \"playlist\"";

// The first tag (the title) of a reply, "" for the idle record.
std::string TitleOf(const std::string& reply) {
    return std::string(reply.c_str() + FirstTagAt);
}
std::string PositionOf(const std::string& reply) {
    return std::string(reply.c_str() + PositionTextAt);
}

class FollowSlowMpd : public testing::Test {
  protected:
    void TearDown() override {
        source = Source{}; // hangs up
        StopSlowMpd(mpd);
    }

    // Starts the scripted MPD in `player`'s state and the source that follows it.
    void Follow(std::chrono::milliseconds pause, const SlowMpdState& player,
                std::optional<std::string> password = std::nullopt) {
        ASSERT_TRUE(StartSlowMpd(mpd, pause, player));
        MpdSettings settings{FindMpd(MpdAddress{mpd.socketPath, 0}), std::move(password),
                             [this](const std::string& line) { warnings.push_back(line); }};
        source = MpdSource(std::move(settings));
    }
    std::string Reply() { return source.replyNow(SteadyClock::now()); }
    // Turns until a request gets the song titled `title`.
    bool TurnUntilTitle(const std::string& title, std::chrono::milliseconds bound = 10s) {
        return TurnSourceUntil(
            source, [&] { return TitleOf(Reply()) == title; }, bound);
    }
    bool TurnUntilAsked(std::size_t count) {
        return TurnSourceUntil(
            source, [&] { return AskedOfSlowMpd(mpd).size() >= count; }, 10s);
    }

    SlowMpd mpd;
    Source source;
    std::vector<std::string> warnings;
};

SlowMpdState Playing(const std::string& title = "Title") {
    return SlowMpdState{"play", 12.5, title, {}};
}
SlowMpdState Paused(const std::string& title = "Title") {
    return SlowMpdState{"pause", 12.5, title, {}};
}

// Each request while MPD takes 0.6 s or 0.9 s to answer each command (the picture asked again
// each second) gets the song, its position running on: never the idle record, never an older
// position than the last.
class SlowAnswers : public FollowSlowMpd,
                    public testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(SlowAnswers, EveryRequestGetsTheSongAtOnce) {
    Follow(GetParam(), Playing());
    ASSERT_TRUE(TurnUntilTitle("Title"));
    std::string last = PositionOf(Reply());
    const SteadyTime end = SteadyClock::now() + 4s;
    int requests = 0;
    while (SteadyClock::now() < end) {
        TurnSourceFor(source, 50ms);
        const SteadyTime asked = SteadyClock::now();
        const std::string reply = source.replyNow(asked);
        EXPECT_LT(SteadyClock::now() - asked, 50ms) << "a request waited";
        ++requests;
        ASSERT_EQ(TitleOf(reply), "Title") << "request " << requests;
        const std::string position = PositionOf(reply);
        EXPECT_GE(position, last) << "request " << requests; // "0:1x" compare as texts
        last = position;
    }
    EXPECT_EQ(warnings, Asked{});
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return !source.nextWake(); }, 10s))
        << "the last re-read never ended";
    // The picture was asked again while requests came: each time by one noidle and one list.
    const Asked asked = AskedOfSlowMpd(mpd);
    const auto rereads = std::count(asked.begin(), asked.end(), "noidle");
    EXPECT_GE(rereads, 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), PictureList), rereads + 1);
}

std::string PauseName(const testing::TestParamInfo<std::chrono::milliseconds>& pause) {
    return std::to_string(pause.param.count()) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Pauses, SlowAnswers, testing::Values(600ms, 900ms), PauseName);

TEST_F(FollowSlowMpd, OneCommandListPerChangeAndNothingWhileNobodyAsks) {
    Follow(0ms, Paused("First"));
    ASSERT_TRUE(TurnUntilTitle("First"));
    Asked expected{PictureList, News};
    ASSERT_TRUE(TurnUntilAsked(expected.size()));
    EXPECT_EQ(AskedOfSlowMpd(mpd), expected);
    for (const char* title : {"Second", "Third", "Fourth"}) {
        ChangeSlowMpd(mpd, Paused(title));
        ASSERT_TRUE(TurnUntilTitle(title));
        expected.insert(expected.end(), {PictureList, News});
        ASSERT_TRUE(TurnUntilAsked(expected.size()));
        EXPECT_EQ(AskedOfSlowMpd(mpd), expected);
    }
    // Paused, its picture is exact however old: requests ask MPD nothing, and nothing wakes the
    // source while it waits for news.
    TurnSourceFor(source, 1200ms);
    for (int request = 0; request < 5; ++request)
        EXPECT_EQ(TitleOf(Reply()), "Fourth");
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd), expected);
    EXPECT_FALSE(source.nextWake());
    EXPECT_EQ(ConnectionsToSlowMpd(mpd), 1);
}

TEST_F(FollowSlowMpd, APlayingPictureOlderThanASecondIsAskedAgainOnceAfterTheReply) {
    Follow(0ms, Playing());
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(2));
    EXPECT_EQ(Reply().size(), PlayerRecordSize);
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd).size(), 2u) << "a fresh picture is not asked again";
    EXPECT_FALSE(source.nextWake());

    TurnSourceFor(source, 1100ms);
    for (int request = 0; request < 3; ++request) // together: one re-read
        EXPECT_EQ(TitleOf(Reply()), "Title");
    EXPECT_TRUE(source.nextWake()) << "the noidle's answer is awaited within the bound";
    ASSERT_TRUE(TurnUntilAsked(5));
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{PictureList, News, "noidle", PictureList, News}));
    EXPECT_FALSE(source.nextWake());
}

TEST_F(FollowSlowMpd, ThePasswordGoesAfterTheGreetingAndIsNeverSaid) {
    Follow(0ms, Paused(), "se cret");
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(3));
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{"password \"se cret\"", PictureList, News}));
    EXPECT_EQ(warnings, Asked{});
}

// An MPD slower than the answer's bound is taken for stuck: one line, the idle record, and new
// connections with pauses between them, said no more.
TEST_F(FollowSlowMpd, AnMpdPastTheBoundIsIdleWithOneLineAndTriedAgain) {
    Follow(std::chrono::duration_cast<std::chrono::milliseconds>(MpdAnswerBound) + 2s, Paused());
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return !warnings.empty(); }, 10s));
    EXPECT_EQ(warnings, Asked{"MPD at " + mpd.socketPath + ": no answer within 2000 ms"});
    EXPECT_EQ(TitleOf(Reply()), "");
    EXPECT_EQ(Reply(), std::string(PlayerRecordSize, '\0'));
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return ConnectionsToSlowMpd(mpd) >= 2; }, 10s));
    EXPECT_EQ(warnings.size(), 1u);
}

// Nothing at the socket: each try fails at once, so the pauses between them show.
TEST(FollowMpd, TriesAgainAfterPausesThatGrowAndAtLeastEachSecondWhileAsked) {
    std::vector<std::string> warnings;
    Source source = MpdSource({FindMpd(MpdAddress{"/nonexistent/mpd/socket", 0}), std::nullopt,
                               [&](const std::string& line) { warnings.push_back(line); }});
    SteadyTime now = SteadyClock::now();
    ASSERT_TRUE(source.nextWake());
    EXPECT_LE(*source.nextWake(), now) << "the first try is due at once";
    source.onWake(now);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "MPD at /nonexistent/mpd/socket: No such file or directory"});
    SteadyClock::duration pause = MpdRetryFirst;
    for (int tried = 0; tried < 12; ++tried) {
        ASSERT_TRUE(source.nextWake());
        EXPECT_EQ(*source.nextWake() - now, pause) << "try " << tried;
        now = *source.nextWake();
        source.onWake(now);
        pause = std::min(pause * 2, MpdRetryLongest);
    }
    EXPECT_EQ(pause, MpdRetryLongest);
    EXPECT_EQ(source.replyNow(now + 10ms), std::string(PlayerRecordSize, '\0'));
    EXPECT_EQ(*source.nextWake(), now + MpdRetryWhileAsked);
    EXPECT_EQ(warnings.size(), 1u);
}

// ---- where MPD is

struct PlaceCase {
    const char* host;
    unsigned givenPort;
    const char* shown;
    std::vector<int> families;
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
        FindMpd(MpdAddress{"/" + std::string(200, 'a'), 0});
        ADD_FAILURE() << "accepted";
    } catch (const StandinFailure& refusal) {
        EXPECT_EQ(refusal.status, ExitCannotServe);
        EXPECT_NE(refusal.message.find("too long"), std::string::npos) << refusal.message;
    }
}

// Nothing listens on port 1 of the loopback address: the failure is told with the address in
// brackets.
TEST(FollowMpd, AFailureAtAnIpv6AddressNamesItInBrackets) {
    std::vector<std::string> warnings;
    Source source = MpdSource({FindMpd(MpdAddressFrom("[::1]:1")), std::nullopt,
                               [&](const std::string& line) { warnings.push_back(line); }});
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return !warnings.empty(); }, 5s));
    EXPECT_EQ(warnings[0].rfind("MPD at [::1]:1: ", 0), 0u) << warnings[0];
}

} // namespace
