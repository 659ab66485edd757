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
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unix_address.h"
#include "served_player.h"
#include "support/case_name.h"
#include "support/output_reading.h"
#include "support/scratch_folder.h"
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
    std::function<bool(pid_t player)> take; // true when done
    bool twice = false;                     // taken, and served again, twice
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

// Out of the folder, into its base, which is not watched while the pipe is served: only the
// socket's leaving tells of it.
bool MoveOutOfTheFolder(const std::string& path) {
    const std::string outside = E2ePipeFolder() + ".moved-socket";
    unlink(outside.c_str());
    return std::rename(path.c_str(), outside.c_str()) == 0 && unlink(outside.c_str()) == 0;
}

bool RemoveTheFolder() {
    std::error_code failed;
    return std::filesystem::remove_all(E2ePipeFolder(), failed) == 3 && !failed;
}

std::vector<TakenCase> TakenCases() {
    return {
        {"SocketRemoved", [](pid_t) { return unlink(E2ePipePath().c_str()) == 0; }},
        {"LockRemoved", [](pid_t) { return unlink(LockPath().c_str()) == 0; }},
        {"SocketRenamedAway", [](pid_t) { return RenameAside(E2ePipePath()); }},
        {"SocketMovedOutOfItsFolder", [](pid_t) { return MoveOutOfTheFolder(E2ePipePath()); }},
        {"FolderRemovedWithAllInIt", [](pid_t) { return RemoveTheFolder(); }},
        {"FolderRenamedAway", [](pid_t) { return RenameAside(E2ePipeFolder()); }},
        // The folder made by the first heal is watched as the first was. The second removal
        // comes once any look the first heal's own changes may have set off is over, so that
        // only the watch of the new folder can see it.
        {"FolderRemovedAgainAfterAHeal",
         [](pid_t player) {
             if (!RemoveTheFolder() || !ServedAgainWithin(player, HealBound))
                 return false;
             std::this_thread::sleep_for(500ms);
             return RemoveTheFolder();
         },
         true},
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
    ASSERT_TRUE(GetParam().take(player.pid)) << std::strerror(errno);
    EXPECT_TRUE(ServedAgainWithin(player.pid, HealBound)) << "the pipe was not served again";
    ExpectRefusedNaming(RunProgram(OtherSong(), 3s), player.pid);
    ExpectPrinted(RunTool(), PlayedLine());

    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    // A line said again is said with its count (base/stderr_lines.h).
    const std::string healed = "wavo-standin: the socket " + E2ePipePath() +
                               " or its lock was removed or replaced; it is served again";
    EXPECT_EQ(stopped.err,
              !GetParam().twice ? healed + "\n" : healed + "\n" + healed + " (again 1 time)\n");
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

#ifdef NOWPLAYING_MPD
// ---- taken while the start waits for the source's first picture

// An MPD that takes the connection and never greets: the start waits for it, the lock taken and
// the socket not yet made, for as long as the start's bound.
struct MuteMpd {
    std::string folder = MakeScratchFolder("mute-mpd");
    std::string path = folder + "/socket";
    OwnedFd listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};

    MuteMpd() {
        const std::optional<UnixAddress> address = UnixAddressOf(path);
        if (!address || bind(listener.get(), address->get(), address->size) != 0 ||
            listen(listener.get(), 4) != 0)
            listener.reset();
    }
    ~MuteMpd() { RemoveScratchFolder(folder); }
};

struct StartCase {
    const char* name;
    std::function<bool()> take;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<StartCase> StartCases() {
    return {
        {"FolderRemoved",
         [] {
             std::error_code failed;
             return std::filesystem::remove_all(E2ePipeFolder(), failed) == 2 && !failed;
         }},
        {"LockRemoved", [] { return unlink(LockPath().c_str()) == 0; }},
    };
}

class PipeTakenAtTheStart : public PlayerOfTheCase<StartCase> {};

// The lock or the folder taken while the start waits: the player serves the pipe all the same,
// under a lock file of its own. (Should the test come after the start's wait, on a machine too
// busy, the pipe is healed as while serving, and the test holds as well.)
TEST_P(PipeTakenAtTheStart, ThePlayerServesItUnderALockOfItsOwn) {
    MuteMpd mpd;
    ASSERT_TRUE(mpd.listener) << std::strerror(errno);
    ClearPlayerPipe();
    player = Spawn({Standin(), "--mpd", mpd.path});
    const std::string named = std::to_string(player.pid) + "\n";
    ASSERT_TRUE(WaitUntil([&] { return FileText(LockPath()) == named; }, HealBound, 1ms))
        << "the lock was not taken";
    ASSERT_TRUE(GetParam().take()) << std::strerror(errno);
    EXPECT_TRUE(WaitForSocket(E2ePipePath(), HealBound, &player)) << "the pipe is not served";
    EXPECT_EQ(FileText(LockPath()), named) << "no lock file of its own";
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("wavo-standin: the socket " + E2ePipePath() +
                               " or its lock was removed or replaced; it is served again\n"),
              std::string::npos)
        << stopped.err;
    ExpectFolderHoldsNeitherSocketNorLock();
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeTakenAtTheStart, testing::ValuesIn(StartCases()),
                         CaseName<StartCase>);
#endif

// ---- something else in the pipe's place: at the socket's path, at the lock's, or the folder
// opened to others

// Reads the player's stderr as it comes, onto `said`, until it holds `lines` lines; false when
// they did not come within the bound.
bool ReadLinesWithin(const Spawned& player, std::string& said, int lines) {
    return ReadLinesUntil(player.err.get(), said, lines, SteadyClock::now() + HealBound);
}

// Makes a thing with `make` beside the pipe and renames it onto `path`, in one step where it can
// (a folder cannot take the place of a file: that is removed first).
bool PutInPlace(const std::string& path, const std::function<bool(const std::string&)>& make) {
    const std::string beside = E2ePipeFolder() + "/other";
    struct stat made {};
    if (!make(beside) || lstat(beside.c_str(), &made) != 0)
        return false;
    if (S_ISDIR(made.st_mode) && unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    return std::rename(beside.c_str(), path.c_str()) == 0;
}

bool RemoveIt(const std::string& path) {
    std::error_code failed;
    return std::filesystem::remove(path, failed) && !failed;
}

struct InTheWayCase {
    const char* name;
    std::string (*where)(); // the socket's path, the lock's or the folder
    std::function<bool(const std::string& path)> take; // puts a thing of the test's own there
    std::function<bool(const std::string& path)> putRight;
    std::string said; // the player's reason, after "wavo-standin: "; `path` stands for the path
};

void PrintTo(const InTheWayCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<InTheWayCase> InTheWayCases() {
    static std::vector<OwnedFd> listeners; // held open while the test runs
    const auto aLiveSocket = [](const std::string& beside) {
        listeners.push_back(ListenSeqpacket(beside));
        return listeners.back().get() >= 0;
    };
    const auto aFile = [](const std::string& beside) { return !!(std::ofstream(beside) << "x\n"); };
    const auto aFolder = [](const std::string& beside) { return mkdir(beside.c_str(), 0700) == 0; };
    const auto aLink = [](const std::string& beside) {
        return symlink((beside + ".missing").c_str(), beside.c_str()) == 0;
    };
    const auto aFifo = [](const std::string& beside) { return mkfifo(beside.c_str(), 0600) == 0; };
    const auto put = [](auto make) {
        return [make](const std::string& path) { return PutInPlace(path, make); };
    };
    const std::string notALock = "path is in the way: it is not a regular file";
    return {
        {"ALiveSocketAtTheSocket", E2ePipePath, put(aLiveSocket), RemoveIt,
         "another player is live on path"},
        {"AFileAtTheSocket", E2ePipePath, put(aFile), RemoveIt,
         "path is in the way: it is not a socket"},
        {"AFolderAtTheLock", LockPath, put(aFolder), RemoveIt, notALock},
        {"ALinkAtTheLock", LockPath, put(aLink), RemoveIt, notALock},
        {"AFifoAtTheLock", LockPath, put(aFifo), RemoveIt, notALock},
        {"TheFolderOpenToOthers", E2ePipeFolder,
         [](const std::string& path) { return chmod(path.c_str(), 0755) == 0; },
         [](const std::string& path) { return chmod(path.c_str(), 0700) == 0; },
         "path is open to others (mode 0755; it must be 0700)"},
    };
}

// What is at a path, to tell that the player left it as the test made it.
struct Found {
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const Found&) const = default;
};

Found FoundAt(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return {};
    return {status.st_ino, status.st_mode};
}

class PathTaken : public PlayerOfTheCase<InTheWayCase> {
  protected:
    void TearDown() override {
        if (player.pid > 0)
            Stop(player, SIGKILL, 5s);
        GetParam().putRight(GetParam().where());
        PlayerOfTheCase<InTheWayCase>::TearDown();
    }

    // Takes the place; gives what is there then, or nothing.
    Found TakePlace() {
        return GetParam().take(GetParam().where()) ? FoundAt(GetParam().where()) : Found{};
    }

    void ExpectLeftAsMade(const Found& made, const char* what) {
        EXPECT_EQ(FoundAt(GetParam().where()), made) << what;
    }

    // The player does not serve: where the test's thing is not at the socket's path, no socket
    // of the player's is there, and the tool finds none.
    void ExpectNotServed() {
        if (GetParam().where() == E2ePipePath())
            return;
        EXPECT_FALSE(Exists(E2ePipePath())) << "the socket is still there";
        ExpectPrinted(RunTool(), IdleLine);
    }
};

// Put in the pipe's place, it takes the pipe from the player, which leaves it be, stops serving,
// says why in one line, and leaves it in place at its stop; once it is put right, the player
// serves the pipe again.
TEST_P(PathTaken, ThePlayerLeavesItInPlaceAndServesAgainOnceItIsPutRight) {
    std::string reason = GetParam().said;
    reason.replace(reason.find("path"), 4, GetParam().where());
    const std::string inTheWay =
        "wavo-standin: " + reason + "; the pipe is served again once that changes\n";
    const std::string servedAgain = "wavo-standin: the socket " + E2ePipePath() +
                                    " or its lock was removed or replaced; it is served again\n";
    ASSERT_TRUE(StartServedPlayer(player));

    Found made = TakePlace();
    ASSERT_NE(made.inode, 0u) << std::strerror(errno);
    std::string said;
    ASSERT_TRUE(ReadLinesWithin(player, said, 1)) << "nothing said";
    EXPECT_EQ(said, inTheWay);
    ExpectLeftAsMade(made, "the player took the place back");
    ExpectNotServed();

    ASSERT_TRUE(GetParam().putRight(GetParam().where())) << std::strerror(errno);
    EXPECT_TRUE(ServedAgainWithin(player.pid, HealBound)) << "the pipe was not served again";
    ASSERT_TRUE(ReadLinesWithin(player, said, 2)) << said;

    made = TakePlace();
    ASSERT_NE(made.inode, 0u) << std::strerror(errno);
    ASSERT_TRUE(ReadLinesWithin(player, said, 3)) << said;
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    ExpectLeftAsMade(made, "the stop removed or changed it");
    for (const std::string& own : {E2ePipePath(), LockPath()})
        if (own != GetParam().where()) {
            EXPECT_FALSE(Exists(own)) << own << " is still there";
        }
    EXPECT_EQ(said + stopped.err, inTheWay + servedAgain + inTheWay);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathTaken, testing::ValuesIn(InTheWayCases()),
                         CaseName<InTheWayCase>);

} // namespace
