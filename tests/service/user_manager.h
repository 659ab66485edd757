// A systemd user manager of the test's own (user_manager.sh) that loads the tests' copy of the
// user unit, which differs from the installed one only in the player it starts and the pipe
// folders' base it may write in; systemctl --user against it; the settings files it reads.
#pragma once

#include <string>
#include <vector>

#include "support/process_runner.h"

struct UserManager {
    std::string folder; // a temporary folder: runtime/, config/, units/
    Spawned process;
};

// Starts the manager and waits (bounded) until systemctl can reach it. "" when it runs; else the
// reason, which starts with "SKIP:" when no user manager can run here.
std::string StartUserManager(UserManager& manager);
// Stops every unit, ends the manager and removes its folder.
void StopUserManager(UserManager& manager);

// `systemctl --user` with the arguments, against the manager.
RunResult Systemctl(const UserManager& manager, const std::vector<std::string>& arguments);
// One property of a unit, as `systemctl --user show -P NAME UNIT` gives it.
std::string UnitProperty(const UserManager& manager, const std::string& unit,
                         const std::string& name);
// Writes ~/.config/wavo-standin/SOURCE.conf as the manager finds it; false when it cannot.
bool WriteSettings(const UserManager& manager, const std::string& source, const std::string& text);
// What the manager and its units said.
std::string ManagerLog(const UserManager& manager);
