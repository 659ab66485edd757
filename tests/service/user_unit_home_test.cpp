// An install for one user, as README.md gives it (cmake --install build --prefix ~/.local), in a
// home of the test's own for a user without privileges: the folder where the install put the
// unit is one that user's systemd looks in by itself, and a user manager of the test's own with
// its units there starts it, sandbox and all; the installed tool shows the song. The installed
// programs serve and ask the pipe of the shipped build, in that user's own pipe folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process_runner.h"
#include "support/scratch_folder.h"
#include "user_manager.h"

namespace {

std::string ReadmeCommand(const std::string& wanted) {
    std::ifstream readme(README_FILE);
    for (std::string line; std::getline(readme, line);)
        if (line == "    " + wanted)
            return wanted;
    return "";
}

// Every file and folder under `root` made the user's, as if the user had installed them.
bool GiveTo(const std::string& root, uid_t uid, gid_t gid) {
    std::error_code failed;
    if (chown(root.c_str(), uid, gid) != 0)
        return false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, failed))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            return false;
    return !failed;
}

class UserUnitHome : public testing::Test {
  protected:
    void SetUp() override {
        // The home is made another user's, and that user's manager started: root's work alone.
        if (geteuid() != 0)
            GTEST_SKIP() << "not root, which giving a home to another user needs";
        const passwd* entry = getpwnam(OtherUser.c_str());
        if (!entry)
            GTEST_SKIP() << "no user " << OtherUser;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        home = MakeScratchFolder("user-home");
        ASSERT_NE(home, "");
        ASSERT_EQ(chmod(home.c_str(), 0755), 0);
        pipeFolder = std::string(SHIPPED_PIPE_BASE) + "/os2pipe-" + std::to_string(uid);
    }
    void TearDown() override {
        StopUserManager(manager);
        RemoveScratchFolder(home);
        std::error_code failed;
        std::filesystem::remove_all(pipeFolder, failed);
    }

    // A run as the user, in an environment of that home alone.
    RunResult AsTheUser(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/env", "-i", "HOME=" + home,
                                   "XDG_RUNTIME_DIR=" + home + "/runtime", "PATH=/usr/bin:/bin"});
        const uid_t u = uid;
        const gid_t g = gid;
        return RunProgram(argv, 30s, [u, g] {
            if (setgroups(0, nullptr) != 0 || setresgid(g, g, g) != 0 || setresuid(u, u, u) != 0)
                _exit(127);
        });
    }

    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    std::string pipeFolder;
    UserManager manager;
};

TEST_F(UserUnitHome, TheUnitInstalledForOneUserIsFoundAndStartedByTheUsersManager) {
    const std::string install = ReadmeCommand("cmake --install build --prefix ~/.local");
    ASSERT_NE(install, "") << "README.md gives no install for one user";
    std::filesystem::create_directory_symlink(BUILD_FOLDER, home + "/build");
    // The install as the README says, from beside the build; the build's packages aside, the
    // user needs no root for it, but a build folder of root's takes the install's list of files.
    const RunResult installed = RunProgram(
        {"/usr/bin/env", "HOME=" + home, "/bin/sh", "-c", "cd \"$HOME\" && " + install}, 60s);
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    ASSERT_EQ(mkdir((home + "/runtime").c_str(), 0700), 0);
    ASSERT_TRUE(GiveTo(home, uid, gid));

    const RunResult paths = AsTheUser({SYSTEMD_ANALYZE_PROGRAM, "--user", "unit-paths"});
    ASSERT_EQ(paths.exitStatus, 0) << paths.err;
    std::string units;
    std::istringstream listed(paths.out);
    for (std::string folder; std::getline(listed, folder);)
        if (std::filesystem::exists(folder + "/wavo-standin@.service"))
            units = folder;
    ASSERT_NE(units, "") << "the unit is in no folder the user's systemd looks in: " << paths.out;

    const std::string started = StartUserManager(manager, OtherUser, units);
    if (started.rfind("SKIP:", 0) == 0)
        GTEST_SKIP() << started;
    ASSERT_EQ(started, "");
    ASSERT_TRUE(WriteSettings(manager, "title",
                              "WAVO_STANDIN_OPTIONS=Song --artist Band --length 3:25 "
                              "--position 1:02 --paused\n"));
    const RunResult start = Systemctl(manager, {"start", "wavo-standin@title.service"});
    ASSERT_EQ(start.exitStatus, 0) << start.err << ManagerLog(manager);
    const RunResult tool = AsTheUser({home + "/.local/bin/nowplaying"});
    EXPECT_EQ(tool.out, "-[ playing \"Band: Song\" (1:02/3:25)\r\n") << ManagerLog(manager);
    const RunResult stop = Systemctl(manager, {"stop", "wavo-standin@title.service"});
    EXPECT_EQ(stop.exitStatus, 0) << stop.err;
    EXPECT_EQ(UnitProperty(manager, "wavo-standin@title.service", "Result"), "success")
        << ManagerLog(manager);
}

} // namespace
