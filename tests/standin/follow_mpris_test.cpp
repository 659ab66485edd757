// Followers of the built stand-in before the tests' scripted MPRIS player on a private bus: a
// record at a change of song, and a player that jumps without a word, mended by a tool's request,
// sent to the followers at once.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "follower_records.h"
#include "mpris_fixture.h"
#include "player_wire.h"
#include "support/tool_run.h"

namespace {

constexpr auto RecordBound = 5s;

std::string TextAt(const std::string& record, std::size_t offset) {
    return record.size() == PlayerRecordSize ? std::string(record.c_str() + offset) : "";
}

class FollowMpris : public MprisE2e {
  protected:
    void StartFollowing() {
        ASSERT_TRUE(StartStandin());
        ASSERT_TRUE(follower.Follow());
    }

    FollowerRecords follower{RecordBound, {}, {}};
};

const std::string Name = "org.mpris.MediaPlayer2.alpha";

TEST_F(FollowMpris, ASongChangeIsSentAtOnce) {
    const std::size_t peer =
        StartPeer({Name, "Paused", "0", "xesam:title", "s", "One", "usr1:xesam:title", "s", "Two"});
    StartFollowing();
    EXPECT_TRUE(
        follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "One"; }));
    ASSERT_TRUE(ChangePeer(peer));
    EXPECT_TRUE(
        follower.RecordComes([](const std::string& r) { return TextAt(r, FirstTagAt) == "Two"; }));
    EXPECT_EQ(AskOnce(RecordBound), follower.last);
    // Paused, and nothing told: nothing more.
    EXPECT_EQ(ReceiveMessage(follower.socket.get(), 2500ms), std::nullopt);
}

TEST_F(FollowMpris, AJumpWithoutAWordMendedByARequestIsSentToTheFollowersToo) {
    const std::size_t peer =
        StartPeer({Name, "Playing", "0", "xesam:title", "s", "Song", "mpris:length", "x",
                   "1000000000", "Position", "x", "10000000", "usr1:Position", "x", "600000000"});
    StartFollowing();
    EXPECT_TRUE(
        follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "Song"; }));
    ASSERT_TRUE(ChangePeer(peer));
    // Only the follower asks: the picture is re-read at the followers' interval, a minute (the
    // source's own tests hold it). A tool's request re-reads it at a request's bound, and the
    // follower is sent the mended position at once.
    const auto mended = [](const std::string& r) {
        return TextAt(r, PositionTextAt).rfind("10:0", 0) == 0;
    };
    bool seen = false;
    for (int request = 0; request < 5 && !seen; ++request) {
        AskOnce(RecordBound);
        seen = follower.RecordComesWithin(mended, 1100ms);
    }
    EXPECT_TRUE(seen) << TextAt(follower.last, PositionTextAt);
}

// Only a follower asks: a playing player is re-read at the followers' interval, a minute, not at
// a request's bound; none in the few seconds counted here, while its ticks come.
TEST_F(FollowMpris, AFollowerAloneHasAPlayingPlayerReReadOnlyAtTheFollowersInterval) {
    const std::size_t peer =
        StartPeer({Name, "Playing", "0", "xesam:title", "s", "Song", "mpris:length", "x",
                   "1000000000", "Position", "x", "10000000"});
    StartFollowing();
    EXPECT_TRUE(
        follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "Song"; }));
    const auto never = [](const std::string&) { return false; };
    EXPECT_FALSE(follower.RecordComesWithin(never, 3500ms)) << "the ticks came";
    EXPECT_EQ(CountPeerLines(peer, "got Position"), 0);
}

// A player whose position cannot be used, however it comes, while a follower follows: the
// change of song has the position asked for once, and its useless answer counts as heard. Counted
// over 2 s of ticks (with each answer asked again at once, thousands).
TEST_F(FollowMpris, APositionThatCannotBeUsedIsNotAskedForAgainAndAgain) {
    const struct {
        const char* name;
        Arguments position;
    } cases[] = {
        {"an error", {"Position", "x", "5000000", "Fail", "s", "Position"}},
        {"the largest int64", {"Position", "x", "9223372036854775807"}},
        {"not a number", {"Position", "d", "nan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments argv{Name,  "Playing",          "0", "xesam:title", "s",
                       "One", "usr1:xesam:title", "s", "Two"};
        argv.insert(argv.end(), c.position.begin(), c.position.end());
        const std::size_t peer = StartPeer(argv);
        StartFollowing();
        EXPECT_TRUE(
            follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "One"; }));
        ASSERT_TRUE(ChangePeer(peer));
        EXPECT_TRUE(follower.RecordComes(
            [](const std::string& r) { return TextAt(r, FirstTagAt) == "Two"; }));
        const auto never = [](const std::string&) { return false; };
        follower.RecordComesWithin(never, 2000ms);
        EXPECT_LE(CountPeerLines(peer, "got Position"), 2);
        EXPECT_EQ(StopStandin(), "");
        Stop(players[peer], SIGTERM, 5s);
        players.clear();
        follower = FollowerRecords{RecordBound, {}, {}};
    }
}

// A rate too small to move the position, with a follower attached: the stand-in keeps answering
// every tool at once, the follower has the record, and a stop is heard.
TEST_F(FollowMpris, ARateTooSmallToMoveHoldsThePositionAndTheStandinAnswers) {
    for (const char* rate : {"5e-324", "1e-14", "1e-11"}) {
        SCOPED_TRACE(rate);
        StartPeer({Name, "Playing", "0", "xesam:title", "s", "Song", "xesam:artist", "s", "Band",
                   "mpris:length", "x", "300000000", "Position", "x", "7000000", "Rate", "d",
                   rate});
        StartFollowing();
        EXPECT_TRUE(
            follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "Song"; }));
        for (int run = 0; run < 5; ++run)
            EXPECT_EQ(ToolLine(), "-[ playing \"Band: Song\" (0:07/5:00)\r\n");
        EXPECT_EQ(StopStandin(), "");
        Stop(players.back(), SIGTERM, 5s);
        players.clear();
        follower = FollowerRecords{RecordBound, {}, {}};
    }
}

} // namespace
