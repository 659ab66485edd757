#include "user_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace {

constexpr auto StartBound = 20s; // the manager up and answering
constexpr auto StopBound = 20s;  // every unit stopped and the manager gone
constexpr auto AskBound = 30s;   // one systemctl call, a start that waits for READY=1 included
constexpr auto PollPause = 20ms;
constexpr int CannotRunHere = 77;

std::string Runtime(const UserManager& manager) {
    return manager.folder + "/runtime";
}

// Runs in the child: the manager's user, with no supplementary group.
ChildSetup AsUserOf(const UserManager& manager) {
    const uid_t uid = manager.uid;
    const gid_t gid = manager.gid;
    // The ids are captured by value, so the setup does not depend on the manager object. The user
    // is switched last, because the group calls need root; setting real, effective and saved ids
    // together leaves no way back to root.
    return [uid, gid] {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(127);
    };
}

// The pipe folder the player made for the user, under the tests' base.
std::string PipeFolderOf(const UserManager& manager) {
    const std::string folder = E2ePipeFolder();
    // Swaps the number after the last "-" for the manager's uid: a folder ending in "-0" becomes
    // one ending in "-1" for uid 1. The name must therefore contain a "-".
    return folder.substr(0, folder.rfind('-') + 1) + std::to_string(manager.uid);
}

} // namespace

std::string StartUserManager(UserManager& manager, const std::string& user,
                             const std::string& units) {
    const passwd* entry = getpwnam(user.c_str());
    if (!entry)
        return "SKIP: no user " + user + " on this machine";
    manager.user = user;
    manager.uid = entry->pw_uid;
    manager.gid = entry->pw_gid;
    // The tests' copy of the unit runs the build's own programs as the user, and so does the
    // tool's run: a build under a folder closed to that user (root's home, say) cannot be tried
    // as that user.
    if (units.empty() && manager.uid != geteuid())
        for (const std::string& program : {Standin(), Tool()})
            if (RunProgram({"/usr/bin/test", "-x", program}, AskBound, AsUserOf(manager))
                    .exitStatus != 0)
                return "SKIP: " + user + " cannot run " + program +
                       " (a folder above it is closed to that user)";
    manager.folder = MakeScratchFolder("user-manager");
    if (manager.folder.empty())
        return "cannot make a folder for the user manager";
    // The user reaches its folders in it, which user_manager.sh makes the user's.
    if (chmod(manager.folder.c_str(), 0711) != 0)
        return "cannot open " + manager.folder + " to " + user;
    for (const char* inner : {"/runtime", "/config", "/config/wavo-standin", "/units"})
        if (mkdir((manager.folder + inner).c_str(), 0700) != 0)
            return "cannot make " + manager.folder + inner;
    std::error_code failed;
    if (units.empty() &&
        !std::filesystem::copy_file(TEST_UNIT_FILE, manager.folder + "/units/wavo-standin@.service",
                                    failed))
        return "cannot copy " TEST_UNIT_FILE;
    manager.process = Spawn({USER_MANAGER_SCRIPT, Runtime(manager), manager.folder + "/config",
                             units.empty() ? manager.folder + "/units" : units, user});
    const std::string reachable = Runtime(manager) + "/systemd/private";
    const SteadyTime deadline = SteadyClock::now() + StartBound;
    while (!std::filesystem::is_socket(reachable, failed)) {
        if (HasEnded(manager.process)) {
            const RunResult ended = Finish(manager.process, StopBound);
            if (ended.exitStatus == CannotRunHere)
                return ended.out;
            // Whatever the script or the manager said is the reason; silence is one too.
            std::string said = ended.out + ended.err + ManagerLog(manager);
            if (said.empty())
                said = "it said nothing, on its output, its errors or in its log";
            return "the user manager ended (status " + std::to_string(ended.exitStatus) +
                   "): " + said;
        }
        if (SteadyClock::now() >= deadline)
            return "the user manager did not come up within the bound: " + ManagerLog(manager);
        std::this_thread::sleep_for(PollPause);
    }
    return "";
}

void StopUserManager(UserManager& manager) {
    if (manager.process.pid > 0)
        Stop(manager.process, SIGTERM, StopBound);
    RemoveScratchFolder(manager.folder);
    manager.folder.clear();
    // The pipe folder of the tests' own user is left alone. rmdir removes a folder only when it is
    // empty, and its result is ignored.
    if (manager.uid != geteuid())
        rmdir(PipeFolderOf(manager).c_str());
}

RunResult Systemctl(const UserManager& manager, const std::vector<std::string>& arguments) {
    // systemctl --user finds its manager through XDG_RUNTIME_DIR. There is no -i here, so the rest
    // of the tests' environment is passed on.
    std::vector<std::string> argv{"/usr/bin/env", "XDG_RUNTIME_DIR=" + Runtime(manager),
                                  SYSTEMCTL_PROGRAM, "--user", "--no-pager"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, AskBound, AsUserOf(manager));
}

std::string UnitProperty(const UserManager& manager, const std::string& unit,
                         const std::string& name) {
    std::string value = Systemctl(manager, {"show", "-P", name, unit}).out;
    // Takes off the one newline systemctl ends with, so callers can compare with plain text such
    // as "active". The exit status is not looked at: a failed call shows as whatever it printed,
    // often "".
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

bool WriteSettings(const UserManager& manager, const std::string& source, const std::string& text) {
    const std::string path = manager.folder + "/config/wavo-standin/" + source + ".conf";
    std::ofstream file(path, std::ios::trunc);
    file << text;
    // The manager reads it as the user, as a user's own file.
    return static_cast<bool>(file.flush()) && chown(path.c_str(), manager.uid, manager.gid) == 0;
}

std::string ManagerLog(const UserManager& manager) {
    // A log that does not exist yet gives "", so this can be added to any failure message.
    std::ifstream log(Runtime(manager) + "/manager.log");
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

std::string ToolLineOf(const UserManager& manager) {
    const RunResult tool = RunProgram({Tool()}, ToolRunBound, AsUserOf(manager));
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
    // run is recorded and its output is still returned for the caller to compare.
    EXPECT_EQ(tool.exitStatus, 0);
    EXPECT_EQ(tool.err, "");
    return tool.out;
}
