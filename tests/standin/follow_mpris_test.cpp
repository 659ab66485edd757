// Followers of the built stand-in before the tests' scripted MPRIS player on a private bus: a
// record at a change of song, and, while only followers ask, a player that jumps without a word
// is right again within the re-read bound, as it is for requests.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "mpris_fixture.h"
#include "player_wire.h"
#include "standin/base/owned_fd.h"

namespace {

constexpr auto RecordBound = 5s;

std::string TextAt(const std::string& record, std::size_t offset) {
    return record.size() == PlayerRecordSize ? std::string(record.c_str() + offset) : "";
}

class FollowMpris : public MprisE2e {
  protected:
    void StartFollowing() {
        ASSERT_TRUE(StartStandin());
        follower = ConnectWithin(RecordBound);
        ASSERT_TRUE(follower);
        ASSERT_TRUE(
            SendMessage(follower.get(), std::string(FollowRequestBytes, FollowRequestSize)));
        ASSERT_TRUE(RecordComes([](const std::string&) { return true; }));
    }
    // Reads records until one holds, within the bound; none repeats the one before.
    bool RecordComes(const std::function<bool(const std::string&)>& wanted) {
        while (const std::optional<std::string> record =
                   ReceiveMessage(follower.get(), RecordBound)) {
            EXPECT_NE(*record, last) << "a record the same as the one before";
            last = *record;
            if (wanted(last))
                return true;
        }
        return false;
    }
    // The last record holds, or a record that holds comes.
    bool Shows(const std::function<bool(const std::string&)>& wanted) {
        return wanted(last) || RecordComes(wanted);
    }

    OwnedFd follower;
    std::string last;
};

const std::string Name = "org.mpris.MediaPlayer2.alpha";

TEST_F(FollowMpris, ASongChangeIsSentAtOnce) {
    const std::size_t peer =
        StartPeer({Name, "Paused", "0", "xesam:title", "s", "One", "usr1:xesam:title", "s", "Two"});
    StartFollowing();
    EXPECT_TRUE(Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "One"; }));
    ASSERT_TRUE(ChangePeer(peer));
    EXPECT_TRUE(RecordComes([](const std::string& r) { return TextAt(r, FirstTagAt) == "Two"; }));
    EXPECT_EQ(AskOnce(RecordBound), last);
    // Paused, and nothing told: nothing more.
    EXPECT_EQ(ReceiveMessage(follower.get(), 2500ms), std::nullopt);
}

TEST_F(FollowMpris, AJumpWithoutAWordIsRightWithinTheReReadBound) {
    const std::size_t peer =
        StartPeer({Name, "Playing", "0", "xesam:title", "s", "Song", "mpris:length", "x",
                   "1000000000", "Position", "x", "10000000", "usr1:Position", "x", "600000000"});
    StartFollowing();
    EXPECT_TRUE(Shows([](const std::string& r) { return TextAt(r, FirstTagAt) == "Song"; }));
    ASSERT_TRUE(ChangePeer(peer));
    // Only the follower asks: its records re-read the picture as requests do.
    EXPECT_TRUE(RecordComes([](const std::string& r) {
        return TextAt(r, PositionTextAt).rfind("10:0", 0) == 0;
    })) << TextAt(last, PositionTextAt);
}

} // namespace
