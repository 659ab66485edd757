// Followers of the built stand-in before a real MPD of the test's own: a record at once, one at a
// change of song and at a seek, one each whole second while MPD plays, and none while it pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "follower_records.h"
#include "player_wire.h"
#include "private_mpd.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a change reaches a follower on a busy machine: only a failure waits it out.
constexpr auto RecordBound = 5s;

// A record of any other size, such as an empty one, gives an empty text, so nothing is read past
// its end. Otherwise the text runs from its offset to the first zero byte.
std::string PathOf(const std::string& record) {
    return record.size() == PlayerRecordSize ? std::string(record.c_str() + FilePathAt) : "";
}
std::string PositionOf(const std::string& record) {
    return record.size() == PlayerRecordSize ? std::string(record.c_str() + PositionTextAt) : "";
}

class FollowMpd : public testing::Test {
  protected:
    static void SetUpTestSuite() { music = MakeMusicFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override { ASSERT_EQ(StartMpdForTest(mpd, music), ""); }
    void TearDown() override {
        StopMpd(mpd);
        if (standin.pid > 0) {
            const RunResult stopped = Stop(standin, SIGTERM, 5s);
            EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        }
        unsetenv("MPD_HOST");
        ClearPlayerPipe();
    }

    void StartFollowing() {
        setenv("MPD_HOST", HostWithPassword(mpd).c_str(), 1);
        ASSERT_TRUE(StartStandin(standin, {"--mpd"}));
        ASSERT_TRUE(follower.Follow());
    }
    // Makes a change over a control connection of its own, closed on return. An empty text from
    // the change means success; anything else is shown as the failure.
    void Do(const std::function<std::string(mpd_connection&)>& change) {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(change(*control), "");
    }

    static MusicFolder music;
    PrivateMpd mpd;
    Spawned standin;
    FollowerRecords follower{RecordBound, {}, {}};
};

MusicFolder FollowMpd::music;

TEST_F(FollowMpd, ASongChangeASeekAndNothingWhilePaused) {
    // Held at 3.5 s, the position reads 0:03: the fraction is dropped, not rounded.
    Do([](mpd_connection& c) { return PlayOnly(c, TaggedSong, 3.5f); });
    StartFollowing();
    EXPECT_EQ(PathOf(follower.last), TaggedSong);
    EXPECT_EQ(PositionOf(follower.last), "0:03");
    EXPECT_EQ(AskOnce(RecordBound), follower.last);
    // Paused, with no news: nothing.
    EXPECT_EQ(ReceiveMessage(follower.socket.get(), 2500ms), std::nullopt);
    Do([](mpd_connection& c) { return SeekTo(c, 20.5f); });
    EXPECT_TRUE(follower.RecordComes([](const std::string& r) { return PositionOf(r) == "0:20"; }));
    Do([](mpd_connection& c) { return PlayOnly(c, UntaggedSong, 7.5f); });
    // Path and position must match in the same record, so the new song with the old 0:20 does not
    // pass.
    EXPECT_TRUE(follower.RecordComes([](const std::string& r) {
        return PathOf(r) == "plain\\untagged tone.flac" && PositionOf(r) == "0:07";
    }));
    // A position still running from 7.5 s would pass 8 s within this wait and bring a record.
    EXPECT_EQ(ReceiveMessage(follower.socket.get(), 1500ms), std::nullopt);
}

TEST_F(FollowMpd, ARecordEachWholeSecondWhilePlaying) {
    Do([](mpd_connection& c) { return PlayOnly(c, TaggedSong, -1); });
    StartFollowing();
    for (int tick = 0; tick < 3; ++tick) {
        const std::string before = PositionOf(follower.last);
        const std::optional<std::string> next = ReceiveMessage(follower.socket.get(), RecordBound);
        ASSERT_TRUE(next) << "tick " << tick;
        EXPECT_NE(*next, follower.last);
        EXPECT_EQ(PathOf(*next), TaggedSong);
        EXPECT_NE(PositionOf(*next), before);
        // Kept by hand, since the record was read straight from the socket and the next tick
        // compares against it.
        follower.last = *next;
    }
}

} // namespace
