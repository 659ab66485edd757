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

} // namespace
