// The user unit started for real by a user manager of the test's own, sandbox and all, serving a
// song given in its settings file (wavo-standin@title runs wavo-standin --title with the options
// that follow) and the fixed reply of a file it names (wavo-standin@record); in root's manager and
// in an unprivileged user's, whose sandbox sees the pipe folders' base, which is root's, through a
// user namespace that maps that user alone.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "support/pipe_cleanup.h"
#include "support/status_record.h"
#include "support/tool_run.h"
#include "user_manager.h"

namespace {

class UserUnitSong : public UserUnitE2e {
  protected:
    // Starts the instance, holds the tool's line to `line`, and stops it: the player ends as a
    // stopped player does, and its socket is gone.
    void ExpectServed(const std::string& instance, const std::string& line) {
        const std::string unit = "wavo-standin@" + instance + ".service";
        const RunResult started = Systemctl(manager, {"start", unit});
        ASSERT_EQ(started.exitStatus, 0) << started.err << ManagerLog(manager);

        EXPECT_EQ(ToolLineOf(manager), line) << ManagerLog(manager);

        const RunResult stopped = Systemctl(manager, {"stop", unit});
        EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        EXPECT_EQ(UnitProperty(manager, unit, "Result"), "success") << ManagerLog(manager);
        EXPECT_EQ(ToolLineOf(manager), IdleLine) << "a stop must remove the socket";
    }
};

TEST_P(UserUnitSong, ShowsTheSongItsSettingsGive) {
    ASSERT_TRUE(WriteSettings(manager, "title",
                              "WAVO_STANDIN_OPTIONS=Song --artist Band --length 3:25 "
                              "--position 1:02 --paused\n"));
    ExpectServed("title", "-[ playing \"Band: Song\" (1:02/3:25)\r\n");
}

TEST_P(UserUnitSong, ShowsTheRecordFileItsSettingsName) {
    // The player reads it, as it reads the user's files: read-only.
    const std::string file = manager.folder + "/record";
    {
        std::ofstream record(file, std::ios::binary | std::ios::trunc);
        record << RecordOf({"D:\\songs\\record.mp3", "", "", "3:25", "1:02"});
        ASSERT_TRUE(record.flush());
    }
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_TRUE(WriteSettings(manager, "record", "WAVO_STANDIN_OPTIONS=" + file + "\n"));
    ExpectServed("record", "-[ playing \"record.mp3\" (1:02/3:25)\r\n");
}

INSTANTIATE_TEST_SUITE_P(Users, UserUnitSong, testing::Values(RootUser, OtherUser),
                         [](const testing::TestParamInfo<std::string>& user) {
                             return user.param;
                         });

} // namespace
