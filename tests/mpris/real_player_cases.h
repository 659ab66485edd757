// The fixture for a table of real players (mpv, VLC, Audacious), each case one player, with the
// songs they play.
#pragma once

#include "real_player_fixture.h"
#include "song_folder.h"

// One real player of a table of cases: its name, whether it is installed, how it starts.
struct PlayerCase {
    const char* name;
    bool (*installed)();
    std::string (*start)(RealPlayer&, const std::vector<std::string>&);
};

inline void PrintTo(const PlayerCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture for a table of real players, with the songs they play, made once for the suite.
class RealPlayerCaseE2e : public RealPlayerE2e, public testing::WithParamInterface<PlayerCase> {
  protected:
    static void SetUpTestSuite() { songs = MakeSongFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(songs.folder); }

    void SetUp() override {
        if (!GetParam().installed())
            GTEST_SKIP() << GetParam().name << " is not installed (see .ci/packages)";
        ASSERT_EQ(songs.failure, "");
        RealPlayerE2e::SetUp();
    }

    static inline SongFolder songs;
};
