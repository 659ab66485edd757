// The follower's song lines through the stand-in from a real MPD of the test's own: every tag
// whole (past what the record holds), the album, the player's name, the state as MPD plays and
// pauses, and a song change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "follow_run.h"
#include "private_mpd.h"
#include "support/pipe_cleanup.h"
#include "support/programs.h"

namespace {

constexpr char Fields[] = "{state}|{artist}|{title}|{album}|{player}|{position}";

class FollowSongOfMpd : public testing::Test {
  protected:
    static void SetUpTestSuite() { music = MakeMusicFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override {
        ASSERT_EQ(StartMpdForTest(mpd, music), "");
        setenv("MPD_HOST", HostWithPassword(mpd).c_str(), 1);
    }
    void TearDown() override {
        if (follower.pid > 0)
            Stop(follower, SIGTERM, 5s);
        if (standin.pid > 0)
            Stop(standin, SIGTERM, 5s);
        StopMpd(mpd);
        unsetenv("MPD_HOST");
        ClearPlayerPipe();
    }
    void Do(const std::function<std::string(mpd_connection&)>& change) {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(change(*control), "");
    }
    // Reads lines until the last one is `line`; false when one does not come within LineBound.
    bool LineComes(const std::string& line) {
        for (int lines = LineCount(out) + 1; AwaitLines(follower, out, lines); ++lines) {
            if (out.size() >= line.size() + 1 &&
                out.compare(out.size() - line.size() - 1, std::string::npos, line + "\n") == 0)
                return true;
        }
        return false;
    }

    static MusicFolder music;
    PrivateMpd mpd;
    Spawned standin;
    Spawned follower;
    std::string out;
};

MusicFolder FollowSongOfMpd::music;

TEST_F(FollowSongOfMpd, EveryTagWholeAndTheStateAsMpdPlays) {
    Do([](mpd_connection& c) { return PlayOnly(c, JapaneseTitleSong, 3.5f); });
    ASSERT_TRUE(StartStandin(standin, {"--mpd"}));
    follower = StartFollow({"--format", Fields});
    // The record holds 31 bytes of this title beside its artist; the song's line, all 42.
    EXPECT_TRUE(LineComes("paused|Tester|" + JapaneseTitle + "||mpd|0:03")) << out;
    Do([](mpd_connection& c) { return PlayOnly(c, AlbumSong, 3.5f); });
    EXPECT_TRUE(LineComes("paused|Tester|Sine Wave|Test Tones|mpd|0:03")) << out;
    Do([](mpd_connection& c) { return PlayOnly(c, LongTitleSong, 2.5f); });
    // 5000 bytes of title, whole to the stand-in's bound for a tag.
    EXPECT_TRUE(LineComes("paused|Tester|" + LongTitle.substr(0, 1024) + "||mpd|0:02")) << out;
    Do([](mpd_connection& c) { return mpd_run_play(&c) ? std::string() : std::string("play"); });
    EXPECT_TRUE(LineComes("playing|Tester|" + LongTitle.substr(0, 1024) + "||mpd|0:03")) << out;
    Do([](mpd_connection& c) { return mpd_run_stop(&c) ? std::string() : std::string("stop"); });
    EXPECT_TRUE(LineComes("i'm not playing anything..")) << out;
}

} // namespace
