// The built stand-in's pipe, taken from it while it runs: its socket, its lock or its whole folder
// removed or renamed. It serves the song again without a restart, keeps its lock (a second player
// is still refused, naming it), says so in one line, and at its stop leaves the folder holding
// neither socket nor lock. What takes its path meanwhile is left in place, at the stop too.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "served_player.h"
#include "support/case_name.h"
#include "support/output_reading.h"
#include "support/wait_until.h"

namespace {

// Far past the moment a change is seen and the socket made again; reached only on failure.
constexpr auto HealBound = 5s;

std::string LockPath() {
    return E2ePipePath() + ".lock";
}

bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the tool until it prints the song and the lock file names `player` again, within the
// bound: the pipe is whole again.
bool ServedAgainWithin(pid_t player, std::chrono::milliseconds bound) {
    return WaitUntil(
        [player] {
            return RunTool().out == PlayedLine() &&
                   FileText(LockPath()) == std::to_string(player) + "\n";
        },
        bound);
}

// The whole pipe is gone from the folder: neither the socket nor its lock is left.
void ExpectFolderHoldsNeitherSocketNorLock() {
    EXPECT_FALSE(Exists(E2ePipePath())) << "the socket is still there";
    EXPECT_FALSE(Exists(LockPath())) << "the lock file is still there";
}

struct TakenCase {
    const char* name;
    std::function<bool()> take; // true when done
};

void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.name;
}

bool RenameAside(const std::string& path) {
    const std::string aside = path + ".aside";
    std::error_code failed;
    std::filesystem::remove_all(aside, failed);
    return std::rename(path.c_str(), aside.c_str()) == 0 &&
           std::filesystem::remove_all(aside, failed) > 0 && !failed;
}

std::vector<TakenCase> TakenCases() {
    return {
        {"SocketRemoved", [] { return unlink(E2ePipePath().c_str()) == 0; }},
        {"LockRemoved", [] { return unlink(LockPath().c_str()) == 0; }},
        {"SocketRenamedAway", [] { return RenameAside(E2ePipePath()); }},
        {"FolderRemovedWithAllInIt",
         [] {
             std::error_code failed;
             return std::filesystem::remove_all(E2ePipeFolder(), failed) == 3 && !failed;
         }},
        {"FolderRenamedAway", [] { return RenameAside(E2ePipeFolder()); }},
    };
}

// A case with a player of the test's own, which is killed when the test left it running, and the
// pipe folder put back as the player wants it.
template <typename Case> class PlayerOfTheCase : public testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        if (player.pid > 0)
            Stop(player, SIGKILL, 5s);
        TidyPipeFolder();
        ClearPlayerPipe();
    }

    Spawned player;
};

class PipeTaken : public PlayerOfTheCase<TakenCase> {};

TEST_P(PipeTaken, ThePlayerServesItAgainKeepingItsLock) {
    ASSERT_TRUE(StartServedPlayer(player));
    ExpectPrinted(RunTool(), PlayedLine());
    ASSERT_TRUE(GetParam().take()) << std::strerror(errno);
    EXPECT_TRUE(ServedAgainWithin(player.pid, HealBound)) << "the pipe was not served again";
    ExpectRefusedNaming(RunProgram(OtherSong(), 3s), player.pid);
    ExpectPrinted(RunTool(), PlayedLine());

    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "wavo-standin: the socket " + E2ePipePath() +
                               " or its lock was removed or replaced; it is served again\n");
    ExpectFolderHoldsNeitherSocketNorLock();
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeTaken, testing::ValuesIn(TakenCases()), CaseName<TakenCase>);

// The folder removed and a second player started at once: whichever takes the lock first serves
// the pipe, and the other ends with status 1, naming it. Never both, never neither.
TEST(PipeTakenByAnother, ExactlyOneOfTwoPlayersServesIt) {
    Spawned first;
    ASSERT_TRUE(StartServedPlayer(first));
    std::error_code failed;
    ASSERT_EQ(std::filesystem::remove_all(E2ePipeFolder(), failed), 3u) << failed.message();
    Spawned second = Spawn(OtherSong());
    WaitUntil([&] { return HasEnded(first) || HasEnded(second); }, HealBound, 5ms);
    const bool firstEnded = HasEnded(first);
    ASSERT_TRUE(firstEnded || HasEnded(second)) << "both serve";
    Spawned& ended = firstEnded ? first : second;
    Spawned& serving = firstEnded ? second : first;
    const pid_t servingPid = serving.pid;
    ExpectRefusedNaming(Finish(ended, 5s), servingPid);
    EXPECT_FALSE(HasEnded(serving));
    const std::string line = firstEnded ? "-[ playing \"B: Other\" (0:00)\r\n" : PlayedLine();
    EXPECT_TRUE(WaitUntil([&] { return RunTool().out == line; }, HealBound))
        << "the one left does not serve the pipe";
    std::printf("the %s player serves the pipe\n", firstEnded ? "second" : "first");
    EXPECT_EQ(Stop(serving, SIGTERM, 5s).exitStatus, 0);
    ExpectFolderHoldsNeitherSocketNorLock();
    ClearPlayerPipe();
}

// Nothing taken: the stop alone leaves the folder without socket and lock.
TEST(PipeStop, LeavesTheFolderHoldingNeitherSocketNorLock) {
    Spawned player;
    ASSERT_TRUE(StartServedPlayer(player));
    ExpectPrinted(RunTool(), PlayedLine());
    ASSERT_TRUE(Exists(LockPath()));
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "");
    ExpectFolderHoldsNeitherSocketNorLock();
    ClearPlayerPipe();
}

// ---- something else at the socket's path

// Reads the player's stderr as it comes, onto `said`, until it holds `lines` lines; false when
// they did not come within the bound.
bool ReadLinesWithin(const Spawned& player, std::string& said, int lines) {
    return ReadLinesUntil(player.err.get(), said, lines, SteadyClock::now() + HealBound);
}

struct InTheWayCase {
    const char* name;
    std::function<bool(const std::string& path)> make; // a thing of the test's own at `path`
    std::string said; // the player's reason, after "wavo-standin: "; `path` stands for the path
};

void PrintTo(const InTheWayCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<InTheWayCase> InTheWayCases() {
    static std::vector<OwnedFd> listeners; // held open while the test runs
    return {
        {"ALiveSocket",
         [](const std::string& path) {
             listeners.push_back(ListenSeqpacket(path));
             return listeners.back().get() >= 0;
         },
         "another player is live on path"},
        {"AFile", [](const std::string& path) { return !!(std::ofstream(path) << "x\n"); },
         "path is in the way: it is not a socket"},
    };
}

class PathTaken : public PlayerOfTheCase<InTheWayCase> {
  protected:
    // Makes the other thing beside the socket and renames it onto the socket's path; gives its
    // inode, or 0.
    ino_t TakePath() {
        const std::string beside = E2ePipeFolder() + "/other";
        struct stat made {};
        if (!GetParam().make(beside) || lstat(beside.c_str(), &made) != 0 ||
            std::rename(beside.c_str(), E2ePipePath().c_str()) != 0)
            return 0;
        return made.st_ino;
    }

    void ExpectAtPath(ino_t other, const char* what) {
        struct stat kept {};
        ASSERT_EQ(lstat(E2ePipePath().c_str(), &kept), 0) << what;
        EXPECT_EQ(kept.st_ino, other) << what;
    }
};

// Renamed onto the socket's path, it takes the pipe from the player, which leaves it be and says
// why it serves nothing, and leaves it in place at its stop; once it is gone, the player serves
// the pipe again.
TEST_P(PathTaken, ThePlayerLeavesItInPlaceAndServesAgainOnceItGoes) {
    std::string reason = GetParam().said;
    reason.replace(reason.find("path"), 4, E2ePipePath());
    const std::string inTheWay =
        "wavo-standin: " + reason + "; the pipe is served again once that changes\n";
    const std::string servedAgain = "wavo-standin: the socket " + E2ePipePath() +
                                    " or its lock was removed or replaced; it is served again\n";
    ASSERT_TRUE(StartServedPlayer(player));

    ino_t other = TakePath();
    ASSERT_NE(other, 0u) << std::strerror(errno);
    std::string said;
    ASSERT_TRUE(ReadLinesWithin(player, said, 1)) << "nothing said";
    EXPECT_EQ(said, inTheWay);
    ExpectAtPath(other, "the player took the path back");

    ASSERT_EQ(unlink(E2ePipePath().c_str()), 0);
    EXPECT_TRUE(ServedAgainWithin(player.pid, HealBound)) << "the pipe was not served again";
    ASSERT_TRUE(ReadLinesWithin(player, said, 2)) << said;

    other = TakePath();
    ASSERT_NE(other, 0u) << std::strerror(errno);
    ASSERT_TRUE(ReadLinesWithin(player, said, 3)) << said;
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    ExpectAtPath(other, "the stop removed or replaced it");
    EXPECT_FALSE(Exists(LockPath())) << "the lock file is still there";
    EXPECT_EQ(said + stopped.err, inTheWay + servedAgain + inTheWay);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathTaken, testing::ValuesIn(InTheWayCases()),
                         CaseName<InTheWayCase>);

} // namespace
