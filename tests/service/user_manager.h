// A systemd user manager of the test's own (user_manager.sh) that loads the tests' copy of the
// user unit, which differs from the installed one only in the player it starts and the pipe
// folders' base it may write in; systemctl --user against it; the settings files it reads; the
// tool run as the manager's user.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "support/pipe_cleanup.h"
#include "support/process_runner.h"

// Whose manager: root's, which may set up every sandbox itself, or a user's without privileges,
// as on a desktop, where the sandbox needs a user namespace that maps that user alone.
inline const std::string RootUser = "root";
inline const std::string OtherUser = "daemon"; // on every Debian system (base-passwd)

struct UserManager {
    std::string folder; // a temporary folder: runtime/, config/, units/
    std::string user;
    uid_t uid = 0;
    gid_t gid = 0;
    Spawned process;
};

// Starts the manager of `user` and waits (bounded) until systemctl can reach it. "" when it runs;
// else the reason, which starts with "SKIP:" when no user manager can run here. Its units are the
// tests' copy of the unit, or those of the folder `units` when given.
std::string StartUserManager(UserManager& manager, const std::string& user,
                             const std::string& units = "");
// Stops every unit, ends the manager and removes its folder and the user's pipe folder.
void StopUserManager(UserManager& manager);

// `systemctl --user` with the arguments, against the manager, as its user.
RunResult Systemctl(const UserManager& manager, const std::vector<std::string>& arguments);
// One property of a unit, as `systemctl --user show -P NAME UNIT` gives it.
std::string UnitProperty(const UserManager& manager, const std::string& unit,
                         const std::string& name);
// Writes ~/.config/wavo-standin/SOURCE.conf as the manager finds it; false when it cannot.
bool WriteSettings(const UserManager& manager, const std::string& source, const std::string& text);
// What the manager and its units said.
std::string ManagerLog(const UserManager& manager);
// The line the built tool prints, run as the manager's user; the run must end with status 0 and
// nothing on standard error.
std::string ToolLineOf(const UserManager& manager);

// The unit's tests: a user manager of the test's own for the user the case names (RootUser or
// OtherUser), skipped where none can run, with the pipe folder clear before and after.
class UserUnitE2e : public testing::TestWithParam<std::string> {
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
