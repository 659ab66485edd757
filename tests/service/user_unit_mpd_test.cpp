// The user unit started for real by a user manager of the test's own, sandbox and all, serving
// what a private MPD plays, reached as its settings file says: by MPD's socket and by TCP on the
// loopback address; in root's manager and in an unprivileged user's. The built tool, run as that
// user, shows the song through it.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "../mpd/private_mpd.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/tool_run.h"
#include "user_manager.h"

namespace {

const std::string Unit = "wavo-standin@mpd.service";
const std::string PausedTaggedLine = "-[ playing \"Tester: Sine Wave\" (0:12/0:30)\r\n";

// What /proc says of a process: "NoNewPrivs", "Seccomp", "CapEff", ...
std::string ProcessStatus(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "";
}

class UserUnitMpd : public UserUnitE2e {
  protected:
    static void SetUpTestSuite() {
        music = MakeMusicFolder();
        // Another user's player reaches MPD's socket in it.
        if (!music.folder.empty() && chmod(music.folder.c_str(), 0711) != 0)
            music.failure = "cannot open the music folder to other users";
    }
    static void TearDownTestSuite() { RemoveScratchFolder(music.folder); }

    void SetUp() override {
        ASSERT_EQ(music.failure, "");
        UserUnitE2e::SetUp();
    }
    void TearDown() override {
        UserUnitE2e::TearDown();
        StopMpd(mpd);
    }

    // Plays the tagged song, paused 12 s in, so that the line is known.
    void PlayPaused() {
        const Control control = ControlOf(mpd);
        ASSERT_TRUE(control);
        ASSERT_EQ(PlayOnly(*control, TaggedSong, 12), "");
    }

    // Starts the unit, which systemd counts started once the pipe is served.
    void StartUnit() {
        const RunResult started = Systemctl(manager, {"start", Unit});
        ASSERT_EQ(started.exitStatus, 0) << started.err << ManagerLog(manager);
        ASSERT_EQ(UnitProperty(manager, Unit, "ActiveState"), "active");
    }

    // Stops the unit: the player ends as a stopped player does, and its socket is gone.
    void StopUnit() {
        const RunResult stopped = Systemctl(manager, {"stop", Unit});
        EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        EXPECT_EQ(UnitProperty(manager, Unit, "Result"), "success") << ManagerLog(manager);
        EXPECT_EQ(UnitProperty(manager, Unit, "ExecMainStatus"), "0");
        EXPECT_EQ(ToolLineOf(manager), IdleLine) << "a stop must remove the socket";
    }

    static MusicFolder music;
    PrivateMpd mpd;
};

MusicFolder UserUnitMpd::music;

TEST_P(UserUnitMpd, ShowsTheSongOfMpdReachedByItsSocket) {
    ASSERT_EQ(StartMpd(mpd, music.folder), "");
    PlayPaused();
    ASSERT_TRUE(WriteSettings(manager, "mpd",
                              "# MPD's socket, with its password\n"
                              "MPD_HOST=" +
                                  HostWithPassword(mpd) + "\n"));
    StartUnit();

    EXPECT_EQ(ToolLineOf(manager), PausedTaggedLine) << ManagerLog(manager);
    // The player runs in the sandbox: no privilege to gain, a system-call filter, no capability.
    const std::string pid = UnitProperty(manager, Unit, "MainPID");
    EXPECT_EQ(ProcessStatus(pid, "NoNewPrivs"), "1");
    EXPECT_EQ(ProcessStatus(pid, "Seccomp"), "2");
    EXPECT_EQ(ProcessStatus(pid, "CapEff"), "0000000000000000");
    StopUnit();
}

TEST_P(UserUnitMpd, ShowsTheSongOfMpdReachedByTcpOnLoopback) {
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_EQ(StartLoopbackMpd(mpd, music.folder, port), "");
    PlayPaused();
    ASSERT_TRUE(WriteSettings(manager, "mpd",
                              "MPD_HOST=" + std::string(MpdPassword) +
                                  "@127.0.0.1\n"
                                  "MPD_PORT=" +
                                  std::to_string(port) + "\n"));
    StartUnit();

    EXPECT_EQ(ToolLineOf(manager), PausedTaggedLine) << ManagerLog(manager);
    StopUnit();
}

INSTANTIATE_TEST_SUITE_P(Users, UserUnitMpd, testing::Values(RootUser, OtherUser),
                         [](const testing::TestParamInfo<std::string>& user) {
                             return user.param;
                         });

} // namespace
