// The user unit started for real by a user manager of the test's own, sandbox and all, serving
// what mpv (with mpv-mpris) plays on a private session bus that the unit's settings file names.
// The built tool shows the song through it; in root's manager and in an unprivileged user's, whom
// the bus lets in beside its own.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "../mpris/private_bus.h"
#include "../mpris/song_folder.h"
#include "support/pipe_cleanup.h"
#include "support/tool_run.h"
#include "user_manager.h"

namespace {

const std::string Unit = "wavo-standin@mpris.service";

// Waits (bounded) until playerctl sees mpv paused at `seconds` into its song.
bool WaitForPausedAt(int seconds) {
    for (int tries = 0; tries < 250; ++tries) {
        const std::string position = Playerctl("mpv", {"position"});
        if (Playerctl("mpv", {"status"}) == "Paused" && !position.empty() &&
            std::stod(position) >= seconds)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class UserUnitMpris : public UserUnitE2e {
  protected:
    static void SetUpTestSuite() { songs = MakeSongFolder(); }
    static void TearDownTestSuite() { RemoveScratchFolder(songs.folder); }

    void SetUp() override {
        ASSERT_EQ(songs.failure, "");
        UserUnitE2e::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(StartBus(bus), "");
    }
    void TearDown() override {
        UserUnitE2e::TearDown();
        if (mpv.pid > 0)
            Stop(mpv, SIGTERM, 5s);
        StopBus(bus);
    }

    static SongFolder songs;
    PrivateBus bus;
    Spawned mpv;
};

SongFolder UserUnitMpris::songs;

TEST_P(UserUnitMpris, ShowsTheSongOfMpvOnTheBusItsSettingsName) {
    mpv =
        Spawn({MPV_PROGRAM, "--no-config", "--really-quiet", "--ao=null", "--vo=null", "--idle=yes",
               "--script=" MPRIS_SCRIPT, "--start=12", "--pause", songs.folder + "/" + TaggedSong});
    ASSERT_TRUE(WaitForPlayers("mpv", 1)) << "mpv did not come on the bus";
    ASSERT_TRUE(WaitForPausedAt(12)) << "mpv did not load the song";
    // The manager's own environment names no bus: the settings file does.
    ASSERT_TRUE(WriteSettings(manager, "mpris", "DBUS_SESSION_BUS_ADDRESS=" + bus.address + "\n"));
    const RunResult started = Systemctl(manager, {"start", Unit});
    ASSERT_EQ(started.exitStatus, 0) << started.err << ManagerLog(manager);

    // systemd counts the unit started once the player has heard mpv: the first run shows it.
    const std::string song = "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n";
    EXPECT_EQ(ToolLineOf(manager), song) << ManagerLog(manager);

    const RunResult stopped = Systemctl(manager, {"stop", Unit});
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_EQ(UnitProperty(manager, Unit, "Result"), "success") << ManagerLog(manager);
    EXPECT_EQ(ToolLineOf(manager), IdleLine) << "a stop must remove the socket";
}

INSTANTIATE_TEST_SUITE_P(Users, UserUnitMpris, testing::Values(RootUser, OtherUser),
                         [](const testing::TestParamInfo<std::string>& user) {
                             return user.param;
                         });

} // namespace
