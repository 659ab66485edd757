// The user unit started for real by a user manager of the test's own, sandbox and all, serving a
// song given in its settings file (wavo-standin@title runs wavo-standin --title with the options
// that follow); in root's manager and in an unprivileged user's, whose sandbox sees the pipe
// folders' base, which is root's, through a user namespace that maps that user alone.
#include <gtest/gtest.h>

#include "support/pipe_folder.h"
#include "support/tool_run.h"
#include "user_manager.h"

namespace {

const std::string Unit = "wavo-standin@title.service";

class UserUnitSong : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const std::string started = StartUserManager(manager, GetParam());
        if (started.rfind("SKIP:", 0) == 0)
            GTEST_SKIP() << started;
        ASSERT_EQ(started, "");
        ClearPlayerPipe();
    }
    void TearDown() override {
        StopUserManager(manager);
        ClearPlayerPipe();
    }

    UserManager manager;
};

TEST_P(UserUnitSong, ShowsTheSongItsSettingsGive) {
    ASSERT_TRUE(WriteSettings(manager, "title",
                              "WAVO_STANDIN_OPTIONS=Song --artist Band --length 3:25 "
                              "--position 1:02 --paused\n"));
    const RunResult started = Systemctl(manager, {"start", Unit});
    ASSERT_EQ(started.exitStatus, 0) << started.err << ManagerLog(manager);

    EXPECT_EQ(ToolLineOf(manager), "-[ playing \"Band: Song\" (1:02/3:25)\r\n")
        << ManagerLog(manager);

    const RunResult stopped = Systemctl(manager, {"stop", Unit});
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_EQ(UnitProperty(manager, Unit, "Result"), "success") << ManagerLog(manager);
    EXPECT_EQ(ToolLineOf(manager), IdleLine) << "a stop must remove the socket";
}

INSTANTIATE_TEST_SUITE_P(Users, UserUnitSong, testing::Values(RootUser, OtherUser),
                         [](const testing::TestParamInfo<std::string>& user) {
                             return user.param;
                         });

} // namespace
