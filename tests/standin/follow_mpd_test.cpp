// Followers of the built stand-in before a real MPD of the test's own: a record at once, one at a
// change of song and at a seek, one each whole second while MPD plays, and none while it pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "player_wire.h"
#include "private_mpd.h"
#include "standin/base/owned_fd.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a change reaches a follower on a busy machine: only a failure waits it out.
constexpr auto RecordBound = 5s;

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

    void SetUp() override {
        for (const char* variable : {"MPD_HOST", "MPD_PORT", "MPD_TIMEOUT"})
            unsetenv(variable);
        ASSERT_EQ(music.failure, "");
        ClearPlayerPipe();
        ASSERT_EQ(StartMpd(mpd, music.folder), "");
    }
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
        setenv("MPD_HOST", (std::string(MpdPassword) + "@" + mpd.socket).c_str(), 1);
        ASSERT_TRUE(StartStandin(standin, {"--mpd"}));
        follower = ConnectWithin(RecordBound);
        ASSERT_TRUE(follower);
        ASSERT_TRUE(
            SendMessage(follower.get(), std::string(FollowRequestBytes, FollowRequestSize)));
        const std::optional<std::string> first = ReceiveMessage(follower.get(), RecordBound);
        ASSERT_TRUE(first);
        last = *first;
    }
    // Reads records until one holds, within the bound.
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
    void Do(const std::function<std::string(mpd_connection&)>& change) {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(change(*control), "");
    }

    static MusicFolder music;
    PrivateMpd mpd;
    Spawned standin;
    OwnedFd follower;
    std::string last;
};

MusicFolder FollowMpd::music;

TEST_F(FollowMpd, ASongChangeASeekAndNothingWhilePaused) {
    Do([](mpd_connection& c) { return PlayOnly(c, TaggedSong, 3.5f); });
    StartFollowing();
    EXPECT_EQ(PathOf(last), TaggedSong);
    EXPECT_EQ(PositionOf(last), "0:03");
    EXPECT_EQ(AskOnce(RecordBound), last);
    // Paused, with no news: nothing.
    EXPECT_EQ(ReceiveMessage(follower.get(), 2500ms), std::nullopt);
    Do([](mpd_connection& c) { return SeekTo(c, 20.5f); });
    EXPECT_TRUE(RecordComes([](const std::string& r) { return PositionOf(r) == "0:20"; }));
    Do([](mpd_connection& c) { return PlayOnly(c, UntaggedSong, 7.5f); });
    EXPECT_TRUE(RecordComes([](const std::string& r) {
        return PathOf(r) == "plain\\untagged tone.flac" && PositionOf(r) == "0:07";
    }));
    EXPECT_EQ(ReceiveMessage(follower.get(), 1500ms), std::nullopt);
}

TEST_F(FollowMpd, ARecordEachWholeSecondWhilePlaying) {
    Do([](mpd_connection& c) { return PlayOnly(c, TaggedSong, -1); });
    StartFollowing();
    for (int tick = 0; tick < 3; ++tick) {
        const std::string before = PositionOf(last);
        const std::optional<std::string> next = ReceiveMessage(follower.get(), RecordBound);
        ASSERT_TRUE(next) << "tick " << tick;
        EXPECT_NE(*next, last);
        EXPECT_EQ(PathOf(*next), TaggedSong);
        EXPECT_NE(PositionOf(*next), before);
        last = *next;
    }
}

} // namespace
