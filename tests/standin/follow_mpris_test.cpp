// Followers of the built stand-in before the tests' scripted MPRIS player on a private bus: a
// record at a change of song, and, while only followers ask, a player that jumps without a word
// is right again within the re-read bound, as it is for requests.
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

TEST_F(FollowMpris, AJumpWithoutAWordIsRightWithinTheReReadBound) {
    const std::size_t peer =
        StartPeer({Name, "Playing", "0", "xesam:title", "s", "Song", "mpris:length", "x",
                   "1000000000", "Position", "x", "10000000", "usr1:Position", "x", "600000000"});
    StartFollowing();
    EXPECT_TRUE(
        follower.Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "Song"; }));
    ASSERT_TRUE(ChangePeer(peer));
    // Only the follower asks: its records re-read the picture as requests do.
    EXPECT_TRUE(follower.RecordComes([](const std::string& r) {
        return TextAt(r, PositionTextAt).rfind("10:0", 0) == 0;
    })) << TextAt(follower.last, PositionTextAt);
}

} // namespace
