#include "user_manager.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "support/scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto StartBound = 20s; // the manager up and answering
constexpr auto StopBound = 20s;  // every unit stopped and the manager gone
constexpr auto AskBound = 30s;   // one systemctl call, a start that waits for READY=1 included
constexpr auto PollPause = 20ms;
constexpr int CannotRunHere = 77;

std::string Runtime(const UserManager& manager) {
    return manager.folder + "/runtime";
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::error_code failed;
    return std::filesystem::copy_file(from, to, failed);
}

} // namespace

std::string StartUserManager(UserManager& manager) {
    manager.folder = MakeScratchFolder("user-manager");
    if (manager.folder.empty())
        return "cannot make a folder for the user manager";
    for (const char* inner : {"/runtime", "/config", "/config/wavo-standin", "/units"})
        if (mkdir((manager.folder + inner).c_str(), 0700) != 0)
            return "cannot make " + manager.folder + inner;
    if (!CopyFile(TEST_UNIT_FILE, manager.folder + "/units/wavo-standin@.service"))
        return "cannot copy " TEST_UNIT_FILE;
    manager.process = Spawn({USER_MANAGER_SCRIPT, Runtime(manager), manager.folder + "/config",
                             manager.folder + "/units"});
    const std::string reachable = Runtime(manager) + "/systemd/private";
    const Clock::time_point deadline = Clock::now() + StartBound;
    while (!std::filesystem::is_socket(reachable)) {
        if (HasEnded(manager.process)) {
            const RunResult ended = Finish(manager.process, StopBound);
            if (ended.exitStatus == CannotRunHere)
                return ended.out;
            return "the user manager ended (status " + std::to_string(ended.exitStatus) +
                   "): " + ended.err + ManagerLog(manager);
        }
        if (Clock::now() >= deadline)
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
}

RunResult Systemctl(const UserManager& manager, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/env", "XDG_RUNTIME_DIR=" + Runtime(manager),
                                  SYSTEMCTL_PROGRAM, "--user", "--no-pager"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, AskBound);
}

std::string UnitProperty(const UserManager& manager, const std::string& unit,
                         const std::string& name) {
    std::string value = Systemctl(manager, {"show", "-P", name, unit}).out;
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

bool WriteSettings(const UserManager& manager, const std::string& source, const std::string& text) {
    std::ofstream file(manager.folder + "/config/wavo-standin/" + source + ".conf",
                       std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

std::string ManagerLog(const UserManager& manager) {
    std::ifstream log(Runtime(manager) + "/manager.log");
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}
