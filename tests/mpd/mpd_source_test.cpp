// The MPD source, driven as the serving loop drives it, against the scripted MPD: what it asks
// and when, what a request gets while MPD takes its time, how it fails and tries again.
#include <gtest/gtest.h>

#include <cstdio>

#include "player_wire.h"
#include "slow_mpd.h"
#include "source_turns.h"
#include "standin/sources/mpd/mpd_source.h"
#include "support/case_name.h"
#include "support/reread_cases.h"

namespace {

using namespace std::chrono_literals;
using Asked = std::vector<std::string>;

const std::string PictureList = "list: status currentsong";
// A connection's first: only the tags the picture shows are asked for.
const std::string FirstPictureList = "list: tagtypes \"clear\" tagtypes \"enable\" \"Title\" "
                                     "\"Artist\" \"Album\" \"Name\" status currentsong";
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
    std::string Reply() { return std::string(source.replyNow(SteadyClock::now(), Asker::Request)); }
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
        const std::string reply(source.replyNow(asked, Asker::Request));
        EXPECT_LT(SteadyClock::now() - asked, 50ms) << "a request waited";
        ++requests;
        ASSERT_EQ(TitleOf(reply), "Title") << "request " << requests;
        const std::string position = PositionOf(reply);
        EXPECT_GE(position, last) << "request " << requests; // "0:1x" compare as texts
        last = position;
    }
    EXPECT_EQ(warnings, Asked{});
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return !source.part.nextWake(); }, 10s))
        << "the last re-read never ended";
    // The picture was asked again while requests came: each time by one noidle and one list.
    const Asked asked = AskedOfSlowMpd(mpd);
    const auto rereads = std::count(asked.begin(), asked.end(), "noidle");
    EXPECT_GE(rereads, 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), FirstPictureList), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), PictureList), rereads);
}

std::string PauseName(const testing::TestParamInfo<std::chrono::milliseconds>& pause) {
    return std::to_string(pause.param.count()) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Pauses, SlowAnswers, testing::Values(600ms, 900ms), PauseName);

TEST_F(FollowSlowMpd, OneCommandListPerChangeAndNothingWhileNobodyAsks) {
    Follow(0ms, Paused("First"));
    ASSERT_TRUE(TurnUntilTitle("First"));
    Asked expected{FirstPictureList, News};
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
    EXPECT_FALSE(source.part.nextWake());
    EXPECT_EQ(ConnectionsToSlowMpd(mpd), 1);
}

TEST_F(FollowSlowMpd, APlayingPictureOlderThanASecondIsAskedAgainOnceAfterTheReply) {
    Follow(0ms, Playing());
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(2));
    EXPECT_EQ(Reply().size(), PlayerRecordSize);
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd).size(), 2u) << "a fresh picture is not asked again";
    EXPECT_FALSE(source.part.nextWake());

    TurnSourceFor(source, 1100ms);
    for (int request = 0; request < 3; ++request) // together: one re-read
        EXPECT_EQ(TitleOf(Reply()), "Title");
    EXPECT_TRUE(source.part.nextWake()) << "the noidle's answer is awaited within the bound";
    ASSERT_TRUE(TurnUntilAsked(5));
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{FirstPictureList, News, "noidle", PictureList, News}));
    EXPECT_FALSE(source.part.nextWake());
}

// MPD's answer to a re-read lags the running estimate a little (here 0.3 s, told by nobody): a
// request just past a second's edge has it asked again, and the second shown after does not step
// back.
TEST_F(FollowSlowMpd, AReReadJustBehindTheEstimateMovesNoShownSecondBack) {
    Follow(0ms, Playing());
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(2));
    const SteadyTime heard = SteadyClock::now();
    {
        const std::lock_guard<std::mutex> lock(mpd.mutex);
        mpd.player.elapsed -= 0.3;
    }
    // The followers' look asks nothing of MPD for a minute.
    const auto shown = [&] {
        return PositionOf(std::string(source.replyNow(SteadyClock::now(), Asker::Followers)));
    };
    std::string last = shown();
    ASSERT_TRUE(TurnSourceUntil(
        source,
        [&] {
            const std::string now = shown();
            const bool edge = now != last && SteadyClock::now() - heard >= 1s;
            last = now;
            return edge;
        },
        5s));
    const std::string atEdge = PositionOf(Reply()); // asks again
    ASSERT_TRUE(TurnUntilAsked(5));
    TurnSourceFor(source, 50ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{FirstPictureList, News, "noidle", PictureList, News}));
    EXPECT_GE(PositionOf(Reply()), atEdge) << "a second stepped back";
}

// Whom the reply is for sets how old a playing picture may grow before MPD is asked again: a
// request's bound, or the followers' longer interval.
const auto RereadCases = RereadCasesFor(MpdRereadBound);
class MpdRereads : public FollowSlowMpd, public testing::WithParamInterface<RereadCase> {};

TEST_P(MpdRereads, APlayingPictureIsAskedAgainOnceAsOldAsTheAskersBound) {
    const RereadCase& reread = GetParam();
    Follow(0ms, Playing());
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(2));
    EXPECT_EQ(
        TitleOf(std::string(source.replyNow(SteadyClock::now() + reread.young, reread.asker))),
        "Title");
    TurnSourceFor(source, 100ms);
    EXPECT_EQ(AskedOfSlowMpd(mpd).size(), 2u) << "a picture younger than the bound asked again";
    EXPECT_FALSE(source.part.nextWake());
    EXPECT_EQ(TitleOf(std::string(source.replyNow(SteadyClock::now() + reread.old, reread.asker))),
              "Title");
    EXPECT_TRUE(source.part.nextWake()) << "the noidle's answer is awaited within the bound";
    ASSERT_TRUE(TurnUntilAsked(5));
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{FirstPictureList, News, "noidle", PictureList, News}));
}

INSTANTIATE_TEST_SUITE_P(Askers, MpdRereads, testing::ValuesIn(RereadCases), CaseName<RereadCase>);

TEST_F(FollowSlowMpd, ThePasswordGoesAfterTheGreetingAndIsNeverSaid) {
    Follow(0ms, Paused(), "se cret");
    ASSERT_TRUE(TurnUntilTitle("Title"));
    ASSERT_TRUE(TurnUntilAsked(3));
    EXPECT_EQ(AskedOfSlowMpd(mpd), (Asked{"password \"se cret\"", FirstPictureList, News}));
    EXPECT_EQ(warnings, Asked{});
}

// A title longer than libmpdclient's 4 KiB lines, and one longer than the source takes of a line:
// the song shows by it, read again while it plays over the one connection, a cut said once.
struct LongTitleCase {
    std::size_t bytes;
    std::vector<std::string> warnings; // after "MPD at <socket>: "
};

const std::string Cut = "the song's Title is longer than 16384 bytes: cut";

class LongTitles : public FollowSlowMpd, public testing::WithParamInterface<LongTitleCase> {};

TEST_P(LongTitles, ShowTheSongOverOneConnection) {
    const std::string title = "Long" + std::string(GetParam().bytes - 4, 'g');
    Follow(0ms, Playing(title));
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return TitleOf(Reply()).rfind("Longggg", 0) == 0; }, 10s));
    // Requests for more than two re-reads.
    const SteadyTime end = SteadyClock::now() + 2500ms;
    while (SteadyClock::now() < end) {
        TurnSourceFor(source, 50ms);
        ASSERT_EQ(TitleOf(Reply()).rfind("Longggg", 0), 0u);
    }
    const Asked asked = AskedOfSlowMpd(mpd);
    EXPECT_GE(std::count(asked.begin(), asked.end(), "noidle"), 2);
    EXPECT_EQ(ConnectionsToSlowMpd(mpd), 1);
    Asked expected;
    for (const std::string& warning : GetParam().warnings)
        expected.push_back("MPD at " + mpd.socketPath + ": " + warning);
    EXPECT_EQ(warnings, expected);
}

std::string TitleBytesName(const testing::TestParamInfo<LongTitleCase>& c) {
    return std::to_string(c.param.bytes) + "Bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongTitles,
    // "Title: " and the title: a line of MostMpdLineBytes is whole, one byte more is cut.
    testing::Values(LongTitleCase{5000, {}}, LongTitleCase{MostMpdLineBytes - 7, {}},
                    LongTitleCase{MostMpdLineBytes - 6, {Cut}}, LongTitleCase{40000, {Cut}}),
    TitleBytesName);

// An MPD slower than the answer's bound is taken for stuck: one line, the idle record, and new
// connections with pauses between them, said no more.
TEST_F(FollowSlowMpd, AnMpdPastTheBoundIsIdleWithOneLineAndTriedAgain) {
    Follow(std::chrono::duration_cast<std::chrono::milliseconds>(MpdAnswerBound) + 2s, Paused());
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return !warnings.empty(); }, 10s));
    EXPECT_EQ(warnings, Asked{"MPD at " + mpd.socketPath + ": no answer within 2 s"});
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
    ASSERT_TRUE(source.part.nextWake());
    EXPECT_LE(*source.part.nextWake(), now) << "the first try is due at once";
    source.part.onWake(now);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "MPD at /nonexistent/mpd/socket: No such file or directory"});
    std::chrono::milliseconds pause = MpdRetryFirst;
    for (int tried = 0; tried < 12; ++tried) {
        ASSERT_TRUE(source.part.nextWake());
        EXPECT_EQ(*source.part.nextWake() - now, pause) << "try " << tried;
        now = *source.part.nextWake();
        source.part.onWake(now);
        pause = std::min(pause * 2, MpdRetryLongest);
    }
    EXPECT_EQ(pause, MpdRetryLongest);
    EXPECT_EQ(source.replyNow(now + 10ms, Asker::Request), std::string(PlayerRecordSize, '\0'));
    EXPECT_EQ(*source.part.nextWake(), now + MpdRetryWhileAsked);
    EXPECT_EQ(warnings.size(), 1u);
}

// Lost several times, its pause grown, then reached: the next loss waits the first pause again.
TEST_F(FollowSlowMpd, APauseGrownByLossesStartsAgainOnceMpdIsReached) {
    Follow(0ms, Paused());
    const std::string away = mpd.socketPath + ".away";
    ASSERT_EQ(std::rename(mpd.socketPath.c_str(), away.c_str()), 0);
    // Each try fails at once: the tries are made at the times they are due, not waited for.
    SteadyTime due = SteadyClock::now();
    for (int tried = 0; tried < 5; ++tried) {
        source.part.onWake(due);
        ASSERT_TRUE(source.part.nextWake());
        due = *source.part.nextWake();
    }
    ASSERT_GT(due - SteadyClock::now(), 4 * MpdRetryFirst) << "the pause did not grow";
    ASSERT_EQ(std::rename(away.c_str(), mpd.socketPath.c_str()), 0);
    source.part.onWake(due);
    ASSERT_TRUE(TurnUntilTitle("Title"));

    StopSlowMpd(mpd); // hangs up
    const SteadyTime before = SteadyClock::now();
    ASSERT_TRUE(TurnSourceUntil(
        source, [&] { return TitleOf(Reply()).empty(); }, 10s));
    const SteadyTime after = SteadyClock::now();
    ASSERT_TRUE(source.part.nextWake());
    EXPECT_GE(*source.part.nextWake(), before + MpdRetryFirst);
    EXPECT_LE(*source.part.nextWake(), after + MpdRetryFirst);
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
