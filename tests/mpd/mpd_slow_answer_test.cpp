// The bridge against an MPD that takes its time: every answer within the request's bound must be
// waited for, not only the first one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "slow_mpd.h"
#include "standin/mpd_bridge.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a timeout cut to a millisecond shows, short enough for the 1 s bound.
constexpr auto AnswerPause = 60ms;

class SlowMpdBridge : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(StartSlowMpd(mpd, AnswerPause)); }
    void TearDown() override {
        bridge.connection.reset(); // hangs up, so the peer's thread ends
        StopSlowMpd(mpd);
    }

    SlowMpd mpd;
    MpdBridge bridge;
};

TEST_F(SlowMpdBridge, EachAnswerWithinTheBoundIsWaitedFor) {
    bridge.address = MpdAddress{mpd.socketPath, 0};
    std::string warnings;
    bridge.warn = [&warnings](const std::string& line) { warnings += line + "\n"; };

    const auto asked = std::chrono::steady_clock::now();
    const SongReport report = MpdSongNow(bridge);
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(warnings, "");
    EXPECT_EQ(report.path, "music/slow song.flac");
    EXPECT_EQ(report.title, "Title");
    EXPECT_EQ(report.artist, "Artist");
    EXPECT_EQ(report.lengthText, "0:30");
    EXPECT_EQ(report.positionText, "0:12");
    // The status and the song: two pauses, both well inside the tool's 2 s.
    EXPECT_GE(took, 2 * AnswerPause);
    EXPECT_LT(took, 2s);
}

} // namespace
